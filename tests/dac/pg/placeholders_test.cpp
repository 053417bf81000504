#include <gtest/gtest.h>

#include "PgTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class PlaceholderServer : public PgTest {};

TEST_F(PlaceholderServer, MarkersTakeParametersInListOrder) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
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
  q.SetSQL("select '{\"a\":1}'::jsonb ? 'a' as has, ':x' as lit");
  q.Open();
  EXPECT_TRUE(q.GetField(0).AsBoolean());
  EXPECT_EQ(q.GetField(1).AsString(), ":x");
}

TEST_F(PlaceholderServer, ParamCheckCreatesOneParameterPerName) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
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
  EXPECT_EQ(q.GetField(0).AsInteger(), 1);
}

TEST_F(PlaceholderServer, MorePlaceholdersThanParametersIsAnError) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  q.SetSQL("select ?, ?");
  q.GetParams().Add().SetAsInteger(1);
  EXPECT_THROW(q.Open(), Error);
  EXPECT_FALSE(q.Active());
}

}  // namespace
}  // namespace velkor::dac::test
