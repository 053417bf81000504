/*
 * Checks that ParseIsoDateTime turns server date and time texts into day numbers counted from
 * 1899-12-30, and gives no value for malformed texts.
 */
#include <gtest/gtest.h>

#include "dac/IsoDateTime.h"

namespace velkor::dac {
namespace {

TEST(IsoDateTime, ServerTextsAsDayNumbers) {
  struct Case {
    const char* text;
    // Time is a fraction of the day: 18:00 adds 0.75 and 06:00 adds 0.25. A zone suffix such as
    // -05:30 leaves the value unchanged.
    double day;
  } cases[] = {
      {"1899-12-30", 0},
      {"2023-03-15", 45000},
      {"2023-03-15 18:00:00", 45000.75},
      {"2023-03-15T06:00", 45000.25},
      {"2023-03-15 18:00:00.5+03", 45000.75 + 0.5 / 86400},
      {"2023-03-15 18:00:00-05:30", 45000.75},
      {"1899-12-29 06:00:00", -1.25},  // before day 0 the time still counts forward
      {"0001-01-01", -693593},
      {"0001-01-01 BC", -693593 - 366},
      {"12:00:00", 0.5},
      {"24:00:00", 1.0},
      {"06:00:00+02", 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = ParseIsoDateTime(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(*v, c.day, 1e-9);
  }
  for (const char* bad : {"", "infinity", "-infinity", "2023-13-01", "2023-03-15 x", "15.03.2023", "12:00:00 BC x"}) {
    EXPECT_FALSE(ParseIsoDateTime(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace velkor::dac
