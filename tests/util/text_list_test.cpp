/*
 * Checks TTextList, filled from a TText by SetText, which splits the text into lines and looks up
 * values by name in name=value lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/TTextList.h"
#include "util/Win1251.h"

namespace velkor {
namespace {

ITextList Load(std::string_view text) {
  TText t;
  t.Add(text);
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(t);
  return list;
}

std::vector<std::string> Lines(const TTextList& list) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < list.Count(); ++i) r.push_back(list.Line(i));
  return r;
}

TEST(TextList, SplitsLinesAtEveryLineEnd) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V lines;
  } cases[] = {
      {"A=1\r\nB=2\r\n", V{"A=1", "B=2"}},
      {"A=1\nB=2", V{"A=1", "B=2"}},
      {"A=1\rB=2\r", V{"A=1", "B=2"}},
      {"X=1\n\rY=2", V{"X=1", "", "Y=2"}},
      {"\r\n\r\nA", V{"", "", "A"}},
      {" Server = x \t", V{" Server = x \t"}},
      {std::string("A=1\nB\0=2", 8), V{"A=1", "B"}},
      {"", V{}},
  };
  // CR, LF and CR LF each end a line, so LF CR yields an empty line between. A final line end adds
  // no line, blanks are kept, and a zero byte ends the text.
  for (const Case& c : cases) EXPECT_EQ(Lines(*Load(c.text)), c.lines) << c.text;

  ITextList list = Load("A=1\nB=2");
  list->SetText(TText());
  EXPECT_EQ(list->Count(), 0);
}

TEST(TextList, LooksUpNamesWithoutRegardToCase) {
  ITextList list = Load(
      "Provider=PostgreSQL\r\nServer=db1:5433\r\nA=1\nA=2\nSchema=a=b\nName=\nBare\n Lead=x\nTrail =y\n"
      "\xC8\xEC\xFF=\xE7\xED\xE0\xF7\n=nameless\nLast=end");
  TText value;
  value.Assign("stale");
  EXPECT_TRUE(list->GetVal("provider", value, true));
  EXPECT_EQ(value.View(), "PostgreSQL");
  EXPECT_EQ(list->GetValAsString("SERVER"), u"db1:5433");

  struct Case {
    const char* name;
    int32_t index;
    std::string value;
  } cases[] = {
      {"A", 2, "1"},                     // the first of duplicates wins
      {"Schema", 4, "a=b"},
      {"Name", 5, ""},                   // present, but empty counts as absent
      {"Bare", -1, ""},
      {"Lead", -1, ""},                  // the blank belongs to the name
      {" Lead", 7, "x"},
      {"Trail", -1, ""},
      {"\xE8\xCC\xDF", 9, "\xE7\xED\xE0\xF7"},  // Cyrillic name in other case
      {"", -1, ""},
      {nullptr, -1, ""},
      {"Last", 11, "end"},
  };
  // The name is all text before the first "=", blanks included, compared without regard to case.
  // So "Trail" misses "Trail =y", and an empty or null name never matches. HasValue and GetVal are
  // true only for a non-empty value.
  for (const Case& c : cases) {
    const std::string label = c.name ? c.name : "(null)";
    EXPECT_EQ(list->IndexOfName(c.name), c.index) << label;
    EXPECT_EQ(list->HasValue(c.name), !c.value.empty()) << label;
    value.Assign("stale");
    EXPECT_EQ(list->GetVal(c.name, value, true), !c.value.empty()) << label;
    EXPECT_EQ(value.View(), c.value) << label;
    EXPECT_EQ(list->GetValAsString(c.name), Win1251ToU16(c.value)) << label;
  }

  value.Assign("x:");
  // With false GetVal appends, and its result says whether the destination is non-empty
  // afterwards, not whether the value was.
  EXPECT_TRUE(list->GetVal("a", value, false));
  EXPECT_EQ(value.View(), "x:1");
  EXPECT_TRUE(list->GetVal("Name", value, false));  // Text is still non-empty
  EXPECT_EQ(value.View(), "x:1");
}

}  // namespace
}  // namespace velkor
