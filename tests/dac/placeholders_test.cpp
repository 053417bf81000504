/*
 * Tests how placeholders are found in SQL, first directly through FindPlaceholders and then
 * through a PostgreSQL query. Markers turns the found placeholders into a list of names, with "?"
 * for nameless ones, so each case compares one list. The server tests show that markers take
 * parameters by position when ParamCheck is off. With ParamCheck on, the list is built from the
 * distinct names.
 */
#include <gtest/gtest.h>

#include "PgTestEnv.h"
#include "dac/SqlPlaceholders.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

// Marker texts found in SQL, in order ("?" for positional ones).
std::vector<std::string> Markers(std::string_view sql) {
  std::vector<std::string> out;
  // A placeholder with an empty name is positional and appears as "?".
  for (const Placeholder& p : FindPlaceholders(sql)) out.emplace_back(p.name.empty() ? "?" : std::string(p.name));
  return out;
}

TEST(Placeholders, OnlyOutsideLiteralsCommentsAndCasts) {
  struct Case {
    const char* sql;
    std::vector<std::string> markers;
  } cases[] = {
      {"select :a, ? from t where b = :b2", {"a", "?", "b2"}},
      {"select ':a ?', 'it''s :x' , :y", {"y"}},
      {"select E'\\' :no', :yes", {"yes"}},
      {"select \"col:x?\" from t where a = :a", {"a"}},
      {"select $$ :a ? $$, $tag$ :b $x$ ? $tag$, :c", {"c"}},
      {"select a$b, :p", {"p"}},
      {"select 1 -- :a ?\n + :b", {"b"}},
      {"select /* :a /* nested ? */ :b */ :c", {"c"}},
      {"select :v::int, x::text, arr[1:n]", {"v", "n"}},
      {"select :\"my name\", :\xB8\xE6\xE8\xEA", {"my name", "\xB8\xE6\xE8\xEA"}},
      {"select 'unterminated :a", {}},
      {"select a := 1, :", {}},
  };
  // A slice bound such as arr[1:n] still yields n, and a quoted name keeps its space. An
  // unterminated literal hides everything after it, and a lone colon or := is not a marker.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Markers(c.sql), c.markers);
  }
}

class PlaceholderServer : public PgTest {};

TEST_F(PlaceholderServer, MarkersTakeParametersInListOrder) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  // The three markers take the three parameters in order, so d is 10 - 3 = 7. The ':a' literal and
  // the comment take none.
  q.ParamCheck = false;
  // The names after the colons do not matter: :b takes the first parameter.
  q.SetSQL("select :b - :a as d, ':a' as lit, $$?$$ as dollar -- :c\n, ? as third");
  q.GetParams().Add("a").SetAsInteger(10);
  q.GetParams().Add("b").SetAsInteger(3);
  q.GetParams().Add().SetAsString("x");
  q.Open();
  EXPECT_EQ(q.FindField("d")->AsInteger(), 7);
  EXPECT_EQ(q.FindField("lit")->AsString(), ":a");
  EXPECT_EQ(q.FindField("dollar")->AsString(), "?");
  EXPECT_EQ(q.FindField("third")->AsString(), "x");
}

TEST_F(PlaceholderServer, WithoutParametersTheSqlGoesAsWritten) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  // No parameters were added, so neither the jsonb ? operator nor the ':x' literal is touched.
  q.SetSQL("select '{\"a\":1}'::jsonb ? 'a' as has, ':x' as lit");
  q.Open();
  EXPECT_TRUE(q.GetField(0).AsBoolean());
  EXPECT_EQ(q.GetField(1).AsString(), ":x");
}

TEST_F(PlaceholderServer, ParamCheckCreatesOneParameterPerName) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  // Names match without regard to case, so :a and :A share one parameter and :B is b. That gives s
  // = 1 + 10 + 1 = 12, and ':c' adds none.
  q.SetSQL("select :a + :B + :A as s, ':c' as lit");
  ASSERT_EQ(q.GetParams().Count(), 2);
  q.GetParams().FindParam("b")->SetAsInteger(10);
  q.GetParams().FindParam("a")->SetAsInteger(1);
  q.Open();
  EXPECT_EQ(q.GetField(0).AsInteger(), 12);
  // Setting the same SQL again keeps the values of the names it still has.
  q.SetSQL("select :a as a");
  ASSERT_EQ(q.GetParams().Count(), 1);
  q.Open();
  // Parameter a still holds 1 from before the SQL changed.
  EXPECT_EQ(q.GetField(0).AsInteger(), 1);
}

TEST_F(PlaceholderServer, MorePlaceholdersThanParametersIsAnError) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  q.SetSQL("select ?, ?");
  q.GetParams().Add().SetAsInteger(1);
  // Two markers but only one parameter: Open throws and leaves the query inactive.
  EXPECT_THROW(q.Open(), Error);
  EXPECT_FALSE(q.Active());
}

}  // namespace
}  // namespace velkor::dac::test
