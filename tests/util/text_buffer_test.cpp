/*
 * Exercises TText, a byte text buffer that starts with no store or on a caller's buffer and moves
 * to a store of its own when content outgrows it, always keeping a zero byte after the content.
 * The tests cover growth, reads of a store-less text, appends, copies and clips, including ones
 * whose source is the text's own content, search and case folding of 8-bit text converted from
 * UTF-16, GUID text, and output to raw memory and streams.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "util/Error.h"
#include "util/TText.h"

namespace velkor {
namespace {

std::string Str(const TText& t) { return std::string(t.View()); }

// The 65-byte buffer holds 64 bytes plus the zero. The 65th byte needs 66, so the first own store
// is sized exactly. Adding 70 more needs 65 + 70 + 1 = 136, and the store grows to twice that,
// 272.
TEST(TextBuffer, GrowsFromCallerBufferToExactThenDoubledStore) {
  char buffer[65];
  TText t;
  t.Init(buffer, sizeof buffer);
  t.Add(std::string(64, 'a'));
  EXPECT_EQ(t.Head(), buffer);
  EXPECT_FALSE(t.OwnsStore());

  t.AddByte('b');
  EXPECT_TRUE(t.OwnsStore());
  EXPECT_NE(t.Head(), buffer);
  EXPECT_EQ(t.Capacity(), 66);

  t.Add(std::string(70, 'c'));
  EXPECT_EQ(t.Capacity(), 272);
  EXPECT_EQ(Str(t), std::string(64, 'a') + "b" + std::string(70, 'c'));
  EXPECT_EQ(t.Head()[t.Length()], 0);
}

TEST(TextBuffer, NewTextHasNoStoreAndReadsEmpty) {
  TText t;
  EXPECT_EQ(t.Head(), nullptr);
  EXPECT_STREQ(t.CStr(), "");
  EXPECT_EQ(t.Tag(), 0);
  EXPECT_EQ(t.ByteAt(0), 0);
  EXPECT_EQ(t.AsInteger(), 0);
  EXPECT_EQ(t.AsFloat(), 0.0);
  EXPECT_TRUE(t.AsString().empty());
  EXPECT_EQ(t.Pos('a'), -1);
  EXPECT_EQ(t.Scan('a'), nullptr);
  t.ClipFrom('.');
  t.Upper();
  EXPECT_EQ(t.Length(), 0);

  t.Add("abc", 0);
  EXPECT_EQ(t.Capacity(), 4);  // a first store of exactly the size needed
}

// A negative count changes nothing, not even the tag. Zero or more replaces the content and sets
// the tag to 2 whatever SetTag stored. Zero spaces keeps the local store, and a store-less text
// gets a store of the spaces plus the zero.
TEST(TextBuffer, ClearAndSetSpacesKeepStoreAndSetTag) {
  TLocalText<16> t;
  t.Add(std::string_view("abc"));
  t.SetTag(10);
  t.SetSpaces(-1);
  EXPECT_EQ(Str(t), "abc");
  EXPECT_EQ(t.Tag(), 10);

  t.SetSpaces(3);
  EXPECT_EQ(Str(t), "   ");
  EXPECT_EQ(t.Tag(), 2);

  t.SetTag(5);
  t.SetSpaces(0);
  EXPECT_EQ(t.Length(), 0);
  EXPECT_EQ(t.Tag(), 2);
  EXPECT_FALSE(t.OwnsStore());

  TText fresh;
  fresh.SetSpaces(20);
  EXPECT_EQ(fresh.Capacity(), 21);
}

// A positive count bounds the bytes read and a zero byte stops earlier; a count of zero or below
// reads up to the zero byte, and a null pointer adds nothing.
TEST(TextBuffer, AddBytesStopsAtCountOrZero) {
  struct Case {
    const char* bytes;
    int32_t count;
    std::string expected;
  } cases[] = {
      {"abcdef", 3, "abc"}, {"ab\0cd", 5, "ab"}, {"abc", 0, "abc"}, {"abc", -4, "abc"}, {nullptr, 3, ""},
  };
  for (const Case& c : cases) {
    TText t;
    t.Add(c.bytes, c.count);
    EXPECT_EQ(Str(t), c.expected) << c.count;
  }
}

TEST(TextBuffer, OwnContentAsSourceSurvivesGrowth) {
  char buffer[8];
  TText t;
  t.Init(buffer, sizeof buffer);
  t.Add(std::string_view("abcdef"));
  t.Add(t);  // grows out of the buffer while reading from it
  EXPECT_EQ(Str(t), "abcdefabcdef");
  t.Add(t);  // and again inside the owned store
  EXPECT_EQ(Str(t), "abcdefabcdefabcdefabcdef");

  // From index 20 of the 24-byte text, count 0 appends the remaining 4 bytes, "cdef", bringing the
  // length to 28.
  EXPECT_EQ(t.Copy(t, 20, 0), 4);
  EXPECT_EQ(Str(t).substr(24), "cdef");

  // Assign must accept a source inside its own store: the head keeps all 28 bytes, and byte 26
  // leaves the last two.
  t.Assign(t.Head());
  EXPECT_EQ(t.Length(), 28);
  t.Assign(t.Head() + 26);
  EXPECT_EQ(Str(t), "ef");
  EXPECT_EQ(t.Tag(), 2);
}

TEST(TextBuffer, CopyVariants) {
  TLocalText<32> source;
  source.Add(std::string_view("T.F"));
  TLocalText<32> t;

  // Copy appends from a start index. Count 0 means to the end and a larger count is cut to what
  // remains, so both give 2 from index 1 of "T.F". A start at or past the end, or below zero,
  // copies nothing.
  EXPECT_EQ(t.Copy(source, 1, 0), 2);
  EXPECT_EQ(Str(t), ".F");
  EXPECT_EQ(t.Copy(source, 0, 1), 1);
  EXPECT_EQ(t.Copy(source, 1, 99), 2);
  EXPECT_EQ(Str(t), ".FT.F");
  EXPECT_EQ(t.Copy(source, 3, 0), 0);
  EXPECT_EQ(t.Copy(source, -1, 0), 0);
  EXPECT_EQ(Str(t), ".FT.F");

  struct Case {
    const char* source;
    std::string till;  // CopyTill '.'
    std::string from;  // CopyFrom '.'
    int32_t fromResult;
  } cases[] = {
      {"T.F", "T", "F", 1}, {"TF", "TF", "", -1}, {".F", "", "F", 1}, {"T.", "T", "", 0}, {"", "", "", -1},
  };
  for (const Case& c : cases) {
    source.Assign(c.source);
    t.Assign("x");
    // With true the destination is cleared first, so "x" goes. CopyFrom returns how many bytes
    // follow the separator, or -1 with an empty result when it is absent.
    t.CopyTill(source, '.', true);
    EXPECT_EQ(Str(t), c.till) << c.source;
    t.Assign("x");
    EXPECT_EQ(t.CopyFrom(source, '.', true), c.fromResult) << c.source;
    EXPECT_EQ(Str(t), c.from) << c.source;
  }
  t.Assign("x");
  source.Assign("a:b");
  t.CopyTill(source, ':', false);
  EXPECT_EQ(Str(t), "xa");
}

// ClipTill keeps what precedes the first separator unless that separator is at index 0. ClipFrom
// keeps what follows it, but a separator in last place leaves the text whole and a missing one
// empties it.
TEST(TextBuffer, ClipVariants) {
  struct Case {
    const char* text;
    uint8_t separator;
    std::string till;
    std::string from;
  } cases[] = {
      {"host:5432", ':', "host", "5432"}, {":5432", ':', ":5432", "5432"}, {"host", ':', "host", ""},
      {"T.F", '.', "T", "F"},             {"T.", '.', "T", "T."},          {"TF", '.', "TF", ""},
  };
  for (const Case& c : cases) {
    TLocalText<16> t;
    t.Assign(c.text);
    t.ClipTill(c.separator);
    EXPECT_EQ(Str(t), c.till) << c.text;
    t.Assign(c.text);
    t.ClipFrom(c.separator);
    EXPECT_EQ(Str(t), c.from) << c.text;
    EXPECT_EQ(t.CStr()[t.Length()], 0);
  }

  TLocalText<16> t;
  t.Assign("0123456789");
  EXPECT_EQ(t.Clip(10, 2), 0);
  EXPECT_EQ(t.Clip(-1, 2), 0);
  EXPECT_EQ(Str(t), "0123456789");
  EXPECT_EQ(t.Clip(2, 3), 3);
  EXPECT_EQ(Str(t), "234");
  EXPECT_EQ(t.Clip(1, 0), 2);
  EXPECT_EQ(Str(t), "34");
}

TEST(TextBuffer, SearchAndCompare) {
  TLocalText<32> t;
  t.Assign(u"Select * FROM Таблица");
  EXPECT_EQ(t.Pos('*'), 7);
  EXPECT_EQ(t.Pos(0), -1);
  EXPECT_EQ(t.Scan('*'), t.Head() + 7);
  EXPECT_EQ(t.Pos(u"from", true), 9);
  EXPECT_EQ(t.Pos(u"from", false), -1);
  EXPECT_EQ(t.Pos(u"ТАБЛИЦА", true), 14);
  EXPECT_EQ(t.Pos(u"", true), -1);

  t.Assign("aaab");
  EXPECT_EQ(t.Pos(u"aab", false), 1);  // a failed partial match resumes one byte on

  t.Assign("CONFIGURATION");
  EXPECT_TRUE(t.Equal(u"Configuration"));
  EXPECT_FALSE(t.Equal(u"Configuratio"));

  const auto providers = {std::u16string_view(u"Interbase"), std::u16string_view(u"PostgreSQL"),
                          std::u16string_view(u"SQL Server"), std::u16string_view(u"ODBC"),
                          std::u16string_view(u"DBF")};
  t.Assign("postgresql");
  EXPECT_EQ(t.StringIndex(providers), 1);
  t.Assign("Oracle");
  EXPECT_EQ(t.StringIndex(providers), -1);
}

TEST(TextBuffer, UpperLowerAndUtf16) {
  TLocalText<32> t;
  t.Assign(u"abcЁжёЯ1ї");
  EXPECT_EQ(t.Length(), 9);
  t.Upper();
  EXPECT_EQ(t.AsString(), u"ABCЁЖЁЯ1Ї");
  t.Lower();
  EXPECT_EQ(t.AsString(), u"abcёжёя1ї");

  t.Assign(std::u16string_view(u"ab\0cd", 5));
  EXPECT_EQ(Str(t), "ab");  // up to the first zero unit
}

// Assign writes braced upper-case hex groups. GetGUID also accepts lower case, and every malformed
// form listed, including empty text, fails and zeroes the output.
TEST(TextBuffer, GuidTextRoundTripAndRejects) {
  const GUID g = {0x01A2B3C4, 0xD5E6, 0x0F78, {0x9A, 0xBC, 0x01, 0x23, 0x45, 0x67, 0x89, 0xEF}};
  TLocalText<64> t;
  t.Assign(g);
  EXPECT_EQ(Str(t), "{01A2B3C4-D5E6-0F78-9ABC-0123456789EF}");
  GUID back{};
  EXPECT_TRUE(t.GetGUID(back));
  EXPECT_EQ(back, g);

  t.Assign("{01a2b3c4-d5e6-0f78-9abc-0123456789ef}");
  EXPECT_TRUE(t.GetGUID(back));
  EXPECT_EQ(back, g);

  for (const char* bad : {"{01A2B3C4-D5E6-0F78-9ABC-0123456789E}", "{01A2B3C4-D5E6-0F78-9ABC-0123456789EF0}",
                          "{01A2B3C4-D5E6-0F78-9ABC-0123456789EF}}", "{01A2B3C4D-5E6-0F78-9ABC-0123456789EF}",
                          "{01A2B3C4-D5E6-0F78-9ABC-0123456789EG}", "(01A2B3C4-D5E6-0F78-9ABC-0123456789EF)",
                          "{01A2B3C4-D5E6-0F78-9ABC+0123456789EF}", ""}) {
    t.Assign(bad);
    back = g;
    EXPECT_FALSE(t.GetGUID(back)) << bad;
    EXPECT_EQ(back, GUID{}) << bad;
  }
}

TEST(TextBuffer, MoveAndSaveToStream) {
  TLocalText<16> t;
  t.Assign("abcdef");
  char out[8] = {};
  // Move returns how many bytes it copied into raw memory: a negative count moves all 6, and a
  // null target moves none.
  EXPECT_EQ(t.Move(out, 4), 4);
  EXPECT_EQ(std::string(out), "abcd");
  EXPECT_EQ(t.Move(out, -1), 6);
  EXPECT_EQ(t.Move(nullptr, 4), 0);

  // A null stream is ignored and a bad stream makes SaveToStream throw Error, but an empty text
  // does not throw even there.
  std::ostringstream good;
  t.SaveToStream(&good);
  t.SaveToStream(nullptr);
  EXPECT_EQ(good.str(), "abcdef");

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(t.SaveToStream(&broken), Error);
  TText empty;
  EXPECT_NO_THROW(empty.SaveToStream(&broken));
}

}  // namespace
}  // namespace velkor
