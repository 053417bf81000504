// Placeholders in PostgreSQL's own syntax: dollar quotes and the jsonb "?"
// operator.
#include <gtest/gtest.h>

#include "PgTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class PgPlaceholders : public PgTest {};

TEST_F(PgPlaceholders, DollarQuotesHideMarkers) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  // ParamCheck is off, so the parameters are added by hand. The markers outside quotes (:b, :a and
  // the last ?) take them in list order, so d is 10 - 3 = 7.
  q.ParamCheck = false;
  // The $$?$$ and E'\' :x' parts are literals, so the marker look-alikes inside them take no
  // parameter.
  q.SetSQL("select :b - :a as d, $$?$$ as dollar, E'\\' :x' as esc, ? as third");
  q.GetParams().Add("a").SetAsInteger(10);
  q.GetParams().Add("b").SetAsInteger(3);
  q.GetParams().Add().SetAsString("x");
  q.Open();
  EXPECT_EQ(q.FindField("d")->AsInteger(), 7);
  EXPECT_EQ(q.FindField("dollar")->AsString(), "?");
  EXPECT_EQ(q.FindField("esc")->AsString(), "' :x");
  EXPECT_EQ(q.FindField("third")->AsString(), "x");
}

TEST_F(PgPlaceholders, WithoutParametersAQuestionMarkIsAnOperator) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  // With no parameters, the ? stays in the SQL as the jsonb key-exists operator, and the query
  // returns true.
  q.SetSQL("select '{\"a\":1}'::jsonb ? 'a' as has");
  q.Open();
  EXPECT_TRUE(q.GetField(0).AsBoolean());
}

}  // namespace
}  // namespace velkor::dac::test
