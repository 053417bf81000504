#include <gtest/gtest.h>

#include <algorithm>

#include "OdbcTestEnv.h"

namespace velkor::dac::test {
namespace {

class OdbcNavigation : public OdbcTest {
 protected:
  // The numbers 1 to n as one column i.
  std::string Series(int n) const {
    return Source().postgres ? "select i from generate_series(1, " + std::to_string(n) + ") i"
                             : "with recursive s(i) as (select 1 union all select i + 1 from s where i < " +
                                   std::to_string(n) + ") select i from s";
  }
};

TEST_P(OdbcNavigation, ForwardOnlyHoldsAtMostFetchRows) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 100;
  q.SetSQL(Series(200000));
  q.Open();
  int64_t rows = 0, sum = 0;
  size_t most = 0;
  for (; !q.Eof(); q.Next()) {
    ++rows;
    sum += q.GetField(0).AsInteger();
    most = std::max(most, q.BufferedRows());
  }
  EXPECT_EQ(rows, 200000);
  EXPECT_EQ(sum, 20000100000LL);
  EXPECT_LE(most, 100u);
  EXPECT_EQ(q.GetField(0).AsInteger(), 200000);  // the last row stays readable
}

// Another statement on the connection while a stream is half read, and a
// stream closed early: both leave the connection in order.
TEST_P(OdbcNavigation, OtherStatementsWhileStreaming) {
  auto c = Connect();
  Query stream;
  stream.SetConnection(c.get());
  stream.SetUniDirectional(true);
  stream.FetchRows = 10;
  stream.SetSQL(Series(1000));
  stream.Open();
  for (int k = 0; k < 15; ++k) stream.Next();
  EXPECT_EQ(Scalar(*c, "select 42"), "42");

  Query early;
  early.SetConnection(c.get());
  early.SetUniDirectional(true);
  early.SetSQL(Series(5000));
  early.Open();
  early.Next();
  early.Close();

  int64_t sum = 0;
  for (; !stream.Eof(); stream.Next()) sum += stream.GetField(0).AsInteger();
  EXPECT_EQ(sum, 500500 - 120);  // rows 16 to 1000
  EXPECT_EQ(Scalar(*c, "select 43"), "43");
}

// Statements are prepared once and kept per connection, within the
// "StatementCache" bound; 0 keeps none.
TEST_P(OdbcNavigation, PreparedStatementsAreKeptWithinTheirBound) {
  const auto run = [](Connection& c, const std::string& sql, int32_t value) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.GetParams().Items(0).SetAsInteger(value);
    q.Open();
    return q.GetField(0).AsInteger();
  };
  for (const char* capacity : {"64", "2", "0"}) {
    auto c = ConfigureOdbc(Source());
    c->SetOption("StatementCache", capacity);
    c->Connect();
    for (int round = 0; round < 2; ++round) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(run(*c, "select :a + " + std::to_string(k), 5), 5 + k);
    }
    EXPECT_EQ(c->PreparedCount(), std::min<size_t>(3, std::stoul(capacity))) << capacity;
  }
}

INSTANTIATE_TEST_SUITE_P(DataSources, OdbcNavigation, ::testing::ValuesIn(kDataSources), SourceLabel);

// A kept statement whose table changed under it runs again, prepared anew.
TEST(OdbcPgStatements, ChangedTablesDoNotBreakKeptStatements) {
  auto c = ConnectOdbc(kDataSources[0]);
  Exec(*c, "create temp table sc (a int)");
  Exec(*c, "insert into sc values (5)");
  const std::string sql = "select * from sc where a = :a";
  const auto open = [&](Query& q) {
    q.SetConnection(c.get());
    q.SetSQL(sql);
    q.GetParams().Items(0).SetAsInteger(5);
    q.Open();
  };
  for (int k = 0; k < 2; ++k) {
    Query q;
    open(q);
  }
  Exec(*c, "alter table sc add column b int default 7");
  Query q;
  open(q);
  ASSERT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(q.GetField(1).AsInteger(), 7);
}

}  // namespace
}  // namespace velkor::dac::test
