#include <gtest/gtest.h>

#include <algorithm>

#include "OdbcTestEnv.h"

namespace velkor::dac::test {
namespace {

class OdbcStatements : public OdbcTest {};

// Statements are kept prepared per connection (from their second run),
// within the "StatementCache" bound; 0 keeps none. Navigation and streams
// are the conformance suite's, which runs on these data sources too.
TEST_P(OdbcStatements, PreparedStatementsAreKeptWithinTheirBound) {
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

INSTANTIATE_TEST_SUITE_P(DataSources, OdbcStatements, ::testing::ValuesIn(kDataSources), SourceLabel);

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
