/*
 * Checks parsing of text into numbers, which returns the caller's default for any rejected input,
 * and writing numbers as text with a decimal comma and no exponent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "util/TText.h"

namespace velkor {
namespace {

constexpr int32_t kDef = 12345;

// After an optional sign, "$" selects hex, which may fill all 32 bits and wrap ("$FFFFFFFF" is -1)
// but not exceed them. Leading whitespace is accepted before a sign or digit but not before "$",
// though a blank after "$" is skipped. Trailing characters, decimal overflow and fractions give
// the default.
TEST(TextNumbers, IntegerParsing) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"-$80000000", std::numeric_limits<int32_t>::min()},
      {"$ 1A", 26},
      {"$1FFFFFFFF", kDef},
      {"$", kDef},
      {"$-1", kDef},
      {"$1G", kDef},
      {" $1", kDef},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", kDef},
      {"-2147483649", kDef},
      {"99999999999999999999", kDef},
      {"0000000000000000000042", 42},
      {"12a", kDef},
      {"", kDef},
      {" 7", 7},
      {"\t\n+7", 7},
      {"-0", 0},
      {"7 ", kDef},
      {"- 7", kDef},
      {"+-7", kDef},
      {"-", kDef},
      {"1.0", kDef},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToIntDef(c.text, kDef), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(TextToIntDef(nullptr, kDef), kDef);
}

TEST(TextNumbers, Int64Parsing) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", kDef},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"$FFFFFFFF", 4294967295},
      {"$10000000000000000", kDef},
      {"-$1", -1},
      {" -42", -42},
      {"42x", kDef},
  };
  // The same rules at 64 bits, so "$FFFFFFFF" is positive and only 17 hex digits overflow.
  for (const Case& c : cases) EXPECT_EQ(TextToInt64Def(c.text, kDef), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(TextToInt64Def(nullptr, kDef), kDef);
}

TEST(TextNumbers, FloatParsing) {
  const double def = -7.25;
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"1,5", 1.5},  {"1.5", 1.5},     {"1,5,6", def}, {"1.5,6", def}, {"", 0.0},     {" -2,5e2", -250.0},
      {"+.5", 0.5},  {"5.", 5.0},      {"1E-3", 1e-3}, {"1e", def},    {"1e+", def},  {" ", def},
      {"abc", def},  {"inf", def},     {"nan", def},   {"0x10", def},  {"1.5 ", def}, {"--1", def},
      {".", def},    {"1e999", def},
  };
  // A comma or a dot marks the fraction, but only one may appear. An empty text gives 0, not the
  // default, while a lone blank, inf, nan, hex, trailing blanks and overflow give the default.
  for (const Case& c : cases) EXPECT_EQ(TextToFloatDef(c.text, def), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(TextToFloatDef(nullptr, def), def);
}

TEST(TextNumbers, IntegerText) {
  struct Case {
    int64_t value;
    std::string expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {-100, "-100"},
      {1234567, "1234567"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    TText t;
    t.Add(c.value);
    EXPECT_EQ(t.View(), c.expected);
  }
  TText t;
  t.Assign(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(t.View(), "-2147483648");
  EXPECT_EQ(t.AsInteger(), std::numeric_limits<int32_t>::min());
}

TEST(TextNumbers, FloatText) {
  struct Case {
    double value;
    std::string expected;
  } cases[] = {
      {2.5, "2,5"},
      {100, "100"},
      {-0.125, "-0,125"},
      {1.1, "1,1"},
      {0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {-2.0 / 3, "-0,666666666666667"},
      {123456.789, "123456,789"},
      {1e-4, "0,0001"},
      {1.5e-5, "0,000015"},
      {2.4e-18, "0,000000000000000002"},
      {1e-19, "0"},
      {-1e-19, "0"},
      {999999999999999.9, "1000000000000000"},
      {1234567890123456789.0, "1234567890123460000"},
      {1e20, "100000000000000000000"},
      {std::nan(""), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  // Digits past the fifteenth significant one are rounded away and padded with zeros, so
  // 999999999999999.9 becomes 1000000000000000. No exponent is used: 2.4e-18 keeps its 18
  // decimals, 1e-19 prints as 0, and negative zero loses its sign.
  for (const Case& c : cases) {
    TText t;
    t.Add(c.value, nullptr);
    EXPECT_EQ(t.View(), c.expected) << c.value;
  }
}

TEST(TextNumbers, TextReadsBackWhatItWrites) {
  TLocalText<64> t;
  for (double v : {2.5, -0.125, 1e-4, 123456.789, 1e15}) {
    t.Assign(v);
    EXPECT_DOUBLE_EQ(t.AsFloat(), v) << t.CStr();
  }
  t.Assign(int64_t{-9000000000});
  EXPECT_EQ(t.AsInt64(), -9000000000);
  EXPECT_EQ(t.AsInteger(), 0);  // outside 32 bits
}

}  // namespace
}  // namespace velkor
