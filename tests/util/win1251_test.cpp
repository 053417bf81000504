/*
 * Checks conversions for the 8-bit Cyrillic code page: a one-to-one map between its 256 bytes and
 * UTF-16 units, conversion from UTF-16 and UTF-8 that turns lacking characters into "?", bounded
 * and string forms, and case mapping, comparison and search on its bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/Win1251.h"

namespace velkor {
namespace {

// No two bytes share a unit, so converting back returns each byte, including 0x98, whose unit is
// U+0098.
TEST(Win1251, EveryByteRoundTripsThroughItsUnit) {
  for (int b = 0; b < 256; ++b) {
    const char16_t u = Win1251ToWideChar(static_cast<uint8_t>(b));
    EXPECT_EQ(WideCharToWin1251(u), b) << b;
  }
}

TEST(Win1251, FixedMappings) {
  struct Case {
    uint8_t byte;
    char16_t unit;
  } cases[] = {
      {0x41, u'A'},    {0xC0, u'А'},    {0xFF, u'я'},    {0xA8, u'Ё'},    {0xB8, u'ё'},
      {0x88, u'€'},    {0xB9, u'№'},    {0x98, 0x0098},  {0xA0, 0x00A0},  {0x80, u'Ђ'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Win1251ToWideChar(c.byte), c.unit) << int(c.byte);
    EXPECT_EQ(WideCharToWin1251(c.unit), c.byte) << int(c.byte);
  }
}

// A character the code page lacks becomes "?", never the byte of its low 8
// bits: that byte is often ASCII punctuation, dangerous in SQL built from it.
TEST(Win1251, LackedCharactersBecomeQuestionMarks) {
  struct Case {
    char16_t unit;
    const char* utf8;
    const char* why;
  } cases[] = {
      {0x0127, "\xC4\xA7", "h with stroke: low byte is an apostrophe"},
      {0x013B, "\xC4\xBB", "L with cedilla: low byte is a semicolon"},
      {0x0122, "\xC4\xA2", "G with cedilla: low byte is a double quote"},
      {0x015C, "\xC5\x9C", "S with circumflex: low byte is a backslash"},
      {0x012D, "\xC4\xAD", "i with breve: low byte is a hyphen (comment)"},
      {0x00E9, "\xC3\xA9", "e with acute: a Latin-1 letter"},
      {0x0100, "\xC4\x80", "A with macron: low byte is zero"},
      {0x4E2D, "\xE4\xB8\xAD", "a CJK ideograph"},
      {0x2603, "\xE2\x98\x83", "a symbol"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideCharToWin1251(c.unit), '?') << c.why;
    EXPECT_EQ(Utf8ToWin1251(std::string("x") + c.utf8 + "y"), "x?y") << c.why;
  }
  // One byte per UTF-16 unit: a pair of surrogates gives two; UTF-8 gives one
  // per code point.
  EXPECT_EQ(U16ToWin1251(u"é€Ж中\U0001F601x"), "?\x88\xC6???x");
  EXPECT_EQ(Utf8ToWin1251("\xF0\x9F\x98\x81!"), "?!");
}

TEST(Win1251, BoundedConversionsStopAtZeroOrCount) {
  char bytes[8] = {};
  // The count caps the units read and the result is the bytes written; a zero unit stops earlier
  // and a null source writes nothing.
  EXPECT_EQ(WideToWin1251(u"Жабка", bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "\xC6\xE0\xE1");
  EXPECT_EQ(WideToWin1251(u"ab\0cd", bytes, 5), 2);
  EXPECT_EQ(WideToWin1251(nullptr, bytes, 5), 0);

  char16_t units[8] = {};
  EXPECT_EQ(Win1251ToWide("\xC6\xE0\xE1\xEA\xE0", units, 8), 5);
  EXPECT_EQ(std::u16string(units, 5), u"Жабка");
  EXPECT_EQ(Win1251ToWide("abc", units, 2), 2);

  EXPECT_EQ(CharsToString("\xC6x"), u"Жx");
  EXPECT_EQ(CharsToString(nullptr), u"");
  // The std::string form keeps embedded zeros that the pointer forms stop at.
  EXPECT_EQ(Win1251ToU16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Win1251, CaseTables) {
  const std::string lower = "abcxyz\xE0\xEF\xFF\xB8\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xBA\xB3\xBF\xBE";
  const std::string upper = "ABCXYZ\xC0\xCF\xDF\xA8\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xAA\xB2\xAF\xBD";
  // Each lower byte pairs with the upper byte at the same index. Upper maps one way and Lower the
  // other, and each leaves a byte already in its target case unchanged.
  for (size_t i = 0; i < lower.size(); ++i) {
    const auto l = static_cast<uint8_t>(lower[i]);
    const auto u = static_cast<uint8_t>(upper[i]);
    EXPECT_EQ(UpperWin1251(l), u) << int(l);
    EXPECT_EQ(LowerWin1251(u), l) << int(u);
    EXPECT_EQ(UpperWin1251(u), u) << int(u);
    EXPECT_EQ(LowerWin1251(l), l) << int(l);
  }
  for (char c : std::string("1_@[\x98\xB9\xA0\x96\xAB")) {
    const auto b = static_cast<uint8_t>(c);
    EXPECT_EQ(UpperWin1251(b), b) << int(b);
    EXPECT_EQ(LowerWin1251(b), b) << int(b);
  }
  EXPECT_TRUE(SameTextWin1251("\xC6\xE0\xE1\xEA\xE0 Ok", "\xE6\xC0\xC1\xCA\xC0 oK"));
  EXPECT_FALSE(SameTextWin1251("abc", "abcd"));
}

TEST(Win1251, CompareTextOrdersYoBetweenYeAndZhe) {
  const char* ye = "\xE5";      // е
  const char* yo = "\xB8";      // ё
  const char* YO = "\xA8";      // Ё
  const char* zhe = "\xC6";     // Ж
  // Case is ignored and the result is -1, 0 or 1. Since ё sorts between е and ж, "ёж" follows
  // "ея".
  EXPECT_EQ(CompareTextWin1251(ye, yo), -1);
  EXPECT_EQ(CompareTextWin1251(yo, zhe), -1);
  EXPECT_EQ(CompareTextWin1251(zhe, YO), 1);
  EXPECT_EQ(CompareTextWin1251(YO, yo), 0);
  EXPECT_EQ(CompareTextWin1251("\xB8\xE6", "\xE5\xFF"), 1);  // ёж after ея

  EXPECT_EQ(CompareTextWin1251("abc", "ABD"), -1);
  EXPECT_EQ(CompareTextWin1251("ab", "AB"), 0);
  EXPECT_EQ(CompareTextWin1251("ab", "abc"), -1);
  EXPECT_EQ(CompareTextWin1251("b", "abc"), 1);
  // A null string compares as empty, a third argument limits the bytes compared, and a limit of 0
  // makes any two strings equal.
  EXPECT_EQ(CompareTextWin1251(nullptr, ""), 0);
  EXPECT_EQ(CompareTextWin1251("abcX", "ABCy", 3), 0);
  EXPECT_EQ(CompareTextWin1251("abcX", "ABCy", 4), -1);
  EXPECT_EQ(CompareTextWin1251("x", "y", 0), 0);
}

TEST(Win1251, StrPos) {
  const char* text = "aaab \xD2\xE0\xE1\xEB";  // "aaab Табл"
  // The needle comes first and the result points into text at the first match, or is null. True
  // ignores case; an empty or null needle or a null text finds nothing.
  EXPECT_EQ(StrPosWin1251("aab", text, false), text + 1);
  EXPECT_EQ(StrPosWin1251("AAB", text, false), nullptr);
  EXPECT_EQ(StrPosWin1251("AAB", text, true), text + 1);
  EXPECT_EQ(StrPosWin1251("\xF2\xC0\xC1", text, true), text + 5);
  // The needle's first byte matches the text's last, but the text ends before "!", so there is no
  // match.
  EXPECT_EQ(StrPosWin1251("\xEB!", text, true), nullptr);
  EXPECT_EQ(StrPosWin1251("", text, true), nullptr);
  EXPECT_EQ(StrPosWin1251(nullptr, text, true), nullptr);
  EXPECT_EQ(StrPosWin1251("a", nullptr, true), nullptr);
}

TEST(Win1251, Utf8Conversions) {
  struct Case {
    std::string utf8;
    std::string win1251;
  } cases[] = {
      {"Привет, мир", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"},
      {"€ № ё", "\x88 \xB9 \xB8"},
      {"caf\xC3\xA9", "caf?"},                    // é: not in the code page
      {"a\x80" "b", "a?b"},                       // stray continuation byte
      {"\xE2\x82", "??"},                         // truncated sequence
      {"\xC0\xAF", "??"},                         // overlong
      {"\xED\xA0\x80", "???"},                    // encoded surrogate
      {"\xF4\x90\x80\x80", "????"},               // above U+10FFFF
      {"\xF0\x9F\x98\x81", "?"},                  // U+1F601: one code point
  };
  // A valid code point outside the code page gives one "?", but a broken, overlong, surrogate or
  // above-range sequence gives one per byte.
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWin1251(c.utf8), c.win1251) << c.utf8;

  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // All 255 non-zero bytes survive the trip through UTF-8 and back.
  EXPECT_EQ(Utf8ToWin1251(Win1251ToUtf8(all)), all);
  std::string reused = "a longer text than the result";
  // The two-argument forms replace the target's content, so the longer earlier text is gone.
  Utf8ToWin1251("Жx", reused);
  EXPECT_EQ(reused, "\xC6x");
  Win1251ToUtf8("\xC6x", reused);
  EXPECT_EQ(reused, "Жx");
  // Byte 0x98 becomes U+0098, two bytes in UTF-8.
  EXPECT_EQ(Win1251ToUtf8("\xCF\xF0\x98"), "Пр\xC2\x98");
}

}  // namespace
}  // namespace velkor
