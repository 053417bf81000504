// Placeholders and parameters: list order, ParamCheck, counts.
#include "DriverUnderTest.h"

namespace velkor::dac::conformance {
namespace {

class Params : public DriverTest {};

TEST_P(Params, MarkersTakeParametersInListOrder) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  // The names after the colons do not matter: :b takes the first parameter.
  q.SetSQL(Select("cast(:b as integer) - cast(:a as integer) as d, ':a' as lit -- :c\n, cast(? as varchar(5)) as third"));
  q.GetParams().Add("a").SetAsInteger(10);
  q.GetParams().Add("b").SetAsInteger(3);
  q.GetParams().Add().SetAsString("x");
  q.Open();
  EXPECT_EQ(q.FindField("d")->AsInteger(), 7);
  EXPECT_EQ(q.FindField("lit")->AsString(), ":a");
  EXPECT_EQ(q.FindField("third")->AsString(), "x");
}

TEST_P(Params, WithoutParametersTheSqlGoesAsWritten) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  q.SetSQL(Select("':x' as lit, '?' as q"));
  q.Open();
  EXPECT_EQ(q.GetField(0).AsString(), ":x");
  EXPECT_EQ(q.GetField(1).AsString(), "?");
}

// The SQL reaches the server as written: line breaks inside a literal are
// data, whichever the host used.
TEST_P(Params, LineBreaksInLiteralsStayAsWritten) {
  auto c = Connect();
  for (const std::string lines : {"a\nb", "a\r\nb", "a\rb"}) {
    EXPECT_EQ(Scalar(*c, Select("'" + lines + "' as v\n")), lines);
  }
}

TEST_P(Params, ParamCheckCreatesOneParameterPerName) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  // A name used again before a new one: the new one still takes the next
  // parameter.
  q.SetSQL(Select("cast(:a as integer) + cast(:A as integer) + cast(:B as integer) as s, ':c' as lit"));
  ASSERT_EQ(q.GetParams().Count(), 2);
  q.GetParams().FindParam("b")->SetAsInteger(10);
  q.GetParams().FindParam("a")->SetAsInteger(1);
  q.Open();
  EXPECT_EQ(q.GetField(0).AsInteger(), 12);
  // Setting other SQL keeps the values of the names it still has.
  q.SetSQL(Select("cast(:a as integer) as a"));
  ASSERT_EQ(q.GetParams().Count(), 1);
  q.Open();
  EXPECT_EQ(q.GetField(0).AsInteger(), 1);
}

TEST_P(Params, MorePlaceholdersThanParametersIsAnError) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.ParamCheck = false;
  q.SetSQL(Select("?, ?"));
  q.GetParams().Add().SetAsInteger(1);
  EXPECT_THROW(q.Open(), Error);
  EXPECT_FALSE(q.Active());
}

}  // namespace

VELKOR_CONFORMANCE(Params);

}  // namespace velkor::dac::conformance
