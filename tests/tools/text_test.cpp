// The shell's text forms: Windows-1251 to and from UTF-8, day numbers as
// ISO dates and times, and the parameter texts it builds.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "Cp1251.h"
#include "ParamText.h"
#include "ValueText.h"

namespace velkor::shell {
namespace {

// Decoding the code-page bytes must give the UTF-8 text, and encoding that text must give back
// exactly the same bytes. Plain ASCII passes through unchanged.
TEST(Cp1251Test, CyrillicAndSignsGoBothWays) {
  const Cp1251& codec = Cp1251::Get();
  const std::string win = "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8\xA8 \x85 \x96 \xB9";  // Привет ёЁ … – №
  const std::string utf8 = "Привет ёЁ … – №";
  EXPECT_EQ(codec.ToUtf8(win), utf8);
  EXPECT_EQ(codec.FromUtf8(utf8), win);
  EXPECT_EQ(codec.ToUtf8("plain ascii"), "plain ascii");
  EXPECT_EQ(codec.ToUtf8("\x98"), "\xEF\xBF\xBD");  // the one byte the code page leaves undefined
}

TEST(Cp1251Test, RefusesWhatItCannotCarryInsteadOfReplacingIt) {
  const Cp1251& codec = Cp1251::Get();
  // Returns the text of the runtime_error that FromUtf8 throws, or the words no error, so each
  // case checks both that it threw and what the message says.
  const auto message = [&](const std::string& text) {
    try {
      codec.FromUtf8(text);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("select '中'"), "the character 中 (U+4E2D) has no Windows-1251 form");
  // Byte positions count from 1 at the start of the bad sequence. Here a and b are bytes 1 and 2,
  // so the cut lead byte is byte 3; in the next two cases the bad sequence starts at byte 2 and
  // byte 1.
  EXPECT_EQ(message("ab\xC3"), "the input is not UTF-8 (byte 3)");         // cut sequence
  EXPECT_EQ(message("a\xC0\xAF"), "the input is not UTF-8 (byte 2)");      // overlong "/"
  EXPECT_EQ(message("\xED\xA0\x80"), "the input is not UTF-8 (byte 1)");   // a surrogate
}

TEST(ValueTextTest, DayNumbersReadAsIsoDatesAndTimes) {
  struct Case {
    double day;
    const char* date;
    const char* time;
    const char* dateTime;
  };
  // Whole days count from 1899-12-30 and the fraction is the time of day. For example,
  // 0.5729976852 times 86400 is about 49507 seconds, which is 13:45:07. Milliseconds are printed
  // only when they are not zero, as the 250 ms added in the third case shows.
  const Case cases[] = {
      {0.0, "1899-12-30", "00:00:00", "1899-12-30 00:00:00"},
      {45443.5729976852, "2024-05-31", "13:45:07", "2024-05-31 13:45:07"},
      {45443.25 + 0.25 / 86400, "2024-05-31", "06:00:00.250", "2024-05-31 06:00:00.250"},
      {-1.25, "1899-12-29", "06:00:00", "1899-12-29 06:00:00"},  // before 1899 the time still counts up
      {-693593.0, "0001-01-01", "00:00:00", "0001-01-01 00:00:00"},
      {45443.9999999999, "2024-06-01", "00:00:00", "2024-06-01 00:00:00"},  // rounds into the next day
  };
  for (const Case& c : cases) {
    std::string date, time, dateTime;
    AppendDate(date, c.day);
    AppendTime(time, c.day);
    AppendDateTime(dateTime, c.day);
    EXPECT_EQ(date, c.date) << c.day;
    EXPECT_EQ(time, c.time) << c.day;
    EXPECT_EQ(dateTime, c.dateTime) << c.day;
  }
}

// Floats print in their shortest form, so 0.1 stays 0.1 and the large value keeps its exponent
// with a sign, and NaN prints as NaN. A blob becomes \x followed by two lowercase hex digits per
// byte.
TEST(ValueTextTest, FloatsInTheirShortestFormAndBlobsInHex) {
  std::string text;
  AppendFloat(text, 0.1);
  text.push_back(' ');
  AppendFloat(text, -2.5e300);
  text.push_back(' ');
  AppendFloat(text, std::nan(""));
  text.push_back(' ');
  // The string is built with an explicit length of 3 so the leading zero byte is kept and printed
  // as 00.
  AppendHex(text, std::string("\x00\x1f\xff", 3));
  EXPECT_EQ(text, "0.1 -2.5e+300 NaN \\x001fff");
}

// A pairs source is joined with CRLF after every pair, and its non-ASCII text is sent in the code
// page. A source with only a database gets the Interbase provider and the SYSDBA user.
TEST(ParamTextTest, PairsFileAndTheEmbeddedDefault) {
  ParamSource pairs;
  pairs.pairs = {"Provider=PostgreSQL", "DataBase=база"};
  EXPECT_EQ(ParamText(pairs), "Provider=PostgreSQL\r\nDataBase=\xE1\xE0\xE7\xE0\r\n");

  ParamSource embedded;
  embedded.database = "/data/shop.fdb";
  EXPECT_EQ(ParamText(embedded), "Provider=Interbase\r\nDataBase=/data/shop.fdb\r\nUserName=SYSDBA\r\n");
  // Given an empty path, EmbeddedParamText still yields an absolute DataBase path ending in
  // velkor.fdb; the test checks only its start and its ending.
  const std::string relative = EmbeddedParamText("");
  EXPECT_EQ(relative.rfind("Provider=Interbase\r\nDataBase=/", 0), 0u) << relative;
  EXPECT_NE(relative.find("/velkor.fdb\r\n"), std::string::npos) << relative;

  ParamSource bad;
  bad.pairs = {"Provider"};
  // A pair without an equals sign makes ParamText throw.
  EXPECT_THROW(ParamText(bad), std::runtime_error);
}

TEST(ParamTextTest, PasswordsNeverShow) {
  const std::string text = "Provider=PostgreSQL\r\nServer=db:5432\r\nDataBase=shop\r\nPassword=s3cret\r\n";
  // Masked turns CRLF into LF and replaces the password value with three stars. Describe builds
  // its text from the provider, database and server.
  EXPECT_EQ(Masked(text), "Provider=PostgreSQL\nServer=db:5432\nDataBase=shop\nPassword=***\n");
  EXPECT_EQ(Describe(text), "PostgreSQL shop on db:5432");
}

}  // namespace
}  // namespace velkor::shell
