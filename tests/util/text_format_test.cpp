/*
 * Checks how TText writes formatted and typed values: Format's pattern language over a list of
 * mixed arguments, the text each argument kind yields, dates from day numbers, date-times rounded
 * to the millisecond, and the calendar and splitting helpers behind them.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/DayNumber.h"
#include "util/TText.h"

namespace velkor {
namespace {

TEST(TextFormat, PatternLanguage) {
  struct Case {
    std::u16string_view pattern;
    std::string expected;
  } cases[] = {
      {u"a %s b %d", "a x b 5"},
      {u"%x", ""},                // consumes the argument, writes nothing
      {u"%%%s", "5"},             // "%%" consumes x as well
      {u"50\\%", "50%"},
      {u"ab\\", "ab"},            // a lone backslash at the end stops
      {u"ab%", "ab"},             // so does a lone percent sign
      {u"%s %s %s %f", "x 5 2,5 "},  // no fourth value: nothing, index stays
      {u"%f-%d", "x-5"},          // the letter selects no conversion
      {u"Имя=%s", "\xC8\xEC\xFF=x"},
      {std::u16string_view(u"a\0%s", 4), "a"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    TLocalText<32> t;
    // Each percent sign and its letter take the next argument in order. A backslash makes the next
    // character literal and a zero unit ends the pattern. The float prints with a decimal comma,
    // and Cyrillic pattern characters arrive as 8-bit bytes.
    t.Format(c.pattern, {"x", 5, 2.5});
    EXPECT_EQ(t.View(), c.expected) << std::string(c.pattern.begin(), c.pattern.end());
  }
}

TEST(TextFormat, EightBitPatternAndClearBefore) {
  TLocalText<32> t;
  t.Assign("keep ");
  t.SetTag(10);
  t.Format(std::string_view("\xD2=%d\\%"), {7});
  EXPECT_EQ(t.View(), "keep \xD2=7%");
  EXPECT_EQ(t.Tag(), 10);
  // Format appends and keeps the tag by default; true clears the text first, which also sets the
  // tag to 2.
  t.Format(std::string_view("%s"), {"new"}, true);
  EXPECT_EQ(t.View(), "new");
  EXPECT_EQ(t.Tag(), 2);
}

TEST(TextFormat, ValueRules) {
  TLocalText<16> text;
  text.Assign("txt");
  TText t;
  // Each value is appended with no separator. Bools give 1 and 0, and Currency(12345) gives
  // 1,2345, four decimal places. A std::string stops at its zero, a UTF-16 character becomes one
  // byte, Object adds nothing, and the unsigned value is not wrapped negative.
  t.Add({int32_t{-3}, int64_t{1} << 40, true, false, 'c', 0.5, TVarRec::Currency(12345), "pc",
         std::string("st\0ring", 7), u'Ж', u"wide", TVarRec::Object(), text, uint32_t{4000000000}});
  EXPECT_EQ(t.View(), "-3" "1099511627776" "10" "c" "0,5" "1,2345" "pc" "st" "\xC6" "wide" "txt" "4000000000");
}

TEST(TextFormat, DateTexts) {
  struct Case {
    int32_t day;
    std::string date;
    std::string iso;
  } cases[] = {
      {1, "31.12.1899", "1899-12-31"},
      {45000, "15.03.2023", "2023-03-15"},
      {36526, "01.01.2000", "2000-01-01"},
      {0, "", ""},
      {-1, "29.12.1899", ""},
      {kMinDayNumber, "01.01.0001", ""},
      {kMaxDayNumber, "31.12.9999", "9999-12-31"},
      {kMaxDayNumber + 1, "", ""},
  };
  // AddDate leaves day 0 and days past the maximum empty, while DayToISOText also gives nothing
  // below day 1. With true it clears the target first; with false it appends.
  for (const Case& c : cases) {
    TLocalText<32> t;
    t.AddDate(c.day);
    EXPECT_EQ(t.View(), c.date) << c.day;
    t.Assign("old");
    DayToISOText(c.day, t, true);
    EXPECT_EQ(t.View(), c.iso) << c.day;
  }
  TLocalText<32> t;
  t.Assign("x ");
  DayToISOText(36526, t, false);
  EXPECT_EQ(t.View(), "x 2000-01-01");
}

TEST(TextFormat, DateTimeTexts) {
  struct Case {
    double dateTime;
    std::string text;
  } cases[] = {
      {45000.0, "15.03.2023"},
      {45000.75, "15.03.2023 18:00:00"},
      {45000.0 + 1.0 / 86400, "15.03.2023 00:00:01"},
      {45000.0 + 0.4 / 86400000, "15.03.2023"},  // midnight once rounded
      {-1.25, "29.12.1899 06:00:00"},
      {0.99999999999, "31.12.1899"},            // rounds up to the next midnight
      {0.5, "30.12.1899 12:00:00"},             // day 0 is a date here, unlike AddDate
      {double(kMinDayNumber), "01.01.0001"},
      {1e12, ""},
  };
  // AddTime must give the same text as AddDateTime. A time part appears only when the value,
  // rounded to the millisecond, is not exactly midnight.
  for (const Case& c : cases) {
    TLocalText<40> t;
    t.AddDateTime(c.dateTime);
    EXPECT_EQ(t.View(), c.text) << c.dateTime;
    t.Clear();
    t.AddTime(c.dateTime);
    EXPECT_EQ(t.View(), c.text) << c.dateTime;
  }
}

TEST(DayNumber, CalendarConversions) {
  EXPECT_EQ(DayNumberOf(1899, 12, 30), 0);
  EXPECT_EQ(DayNumberOf(1, 1, 1), kMinDayNumber);
  EXPECT_EQ(DayNumberOf(9999, 12, 31), kMaxDayNumber);
  EXPECT_EQ(DayNumberOf(1900, 3, 1) - DayNumberOf(1900, 2, 28), 1);  // 1900 is no leap year
  EXPECT_EQ(DayNumberOf(2000, 3, 1) - DayNumberOf(2000, 2, 28), 2);
  for (int32_t day = kMinDayNumber; day <= kMaxDayNumber; day += 97) {
    const CivilDate d = CivilDateOf(day);
    ASSERT_EQ(DayNumberOf(d.year, d.month, d.day), day);
  }
}

TEST(DayNumber, SplitDateTime) {
  struct Case {
    double dateTime;
    bool ok;
    int32_t day;
    int32_t ms;
  } cases[] = {
      {1.5, true, 1, 43200000},
      {-1.25, true, -1, 21600000},              // the fraction stays positive
      {0.99999999999, true, 1, 0},              // rounds into the next day
      {45000.0 + 1.0 / 86400000 / 4, true, 45000, 0},
      {kMaxDayNumber + 1.0, false, 0, 0},
      {1e300, false, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
  };
  for (const Case& c : cases) {
    // The output starts at -7, so a success must overwrite both fields; failures are not
    // inspected. For -1.25 the whole part gives day -1 and the fraction's magnitude gives
    // 21,600,000 ms, six hours.
    DayAndTime t{-7, -7};
    ASSERT_EQ(SplitDateTime(c.dateTime, t), c.ok) << c.dateTime;
    if (!c.ok) continue;
    EXPECT_EQ(t.day, c.day) << c.dateTime;
    EXPECT_EQ(t.msOfDay, c.ms) << c.dateTime;
  }
}

}  // namespace
}  // namespace velkor
