#include <gtest/gtest.h>

#include "PgTestEnv.h"

namespace velkor::dac::test {
namespace {

class StatementCache : public PgTest {
 protected:
  static int32_t Run(Connection& c, const std::string& sql, int32_t param) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.GetParams().Items(0).SetAsInteger(param);
    q.Open();
    return q.GetField(0).AsInteger();
  }
  static int ServerPrepared(Connection& c) { return std::stoi(Scalar(c, "select count(*) from pg_prepared_statements")); }
};

TEST_F(StatementCache, PreparedOnSecondUseAndReused) {
  auto c = Connect();
  EXPECT_EQ(Run(*c, "select :a + 1", 1), 2);
  EXPECT_EQ(c->PreparedCount(), 0u);
  EXPECT_EQ(Run(*c, "select :a + 1", 2), 3);
  EXPECT_EQ(c->PreparedCount(), 1u);
  EXPECT_EQ(Run(*c, "select :a + 1", 3), 4);
  EXPECT_EQ(c->PreparedCount(), 1u);
  EXPECT_EQ(ServerPrepared(*c), 1);
  c->Disconnect();
  c->Connect();
  EXPECT_EQ(c->PreparedCount(), 0u);
}

TEST_F(StatementCache, StalePlansAreDroppedAndTheStatementRunsAgain) {
  auto c = Connect();
  Exec(*c, "create temp table sc (a int)");
  Exec(*c, "insert into sc values (5)");
  const std::string sql = "select * from sc where a = :a";
  Run(*c, sql, 5);
  Run(*c, sql, 5);
  ASSERT_EQ(c->PreparedCount(), 1u);

  Exec(*c, "alter table sc add column b int default 7");  // result type changes
  Query q;
  q.SetConnection(c.get());
  q.SetSQL(sql);
  q.GetParams().Items(0).SetAsInteger(5);
  q.Open();
  EXPECT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(q.GetField(1).AsInteger(), 7);

  Run(*c, sql, 5);
  Run(*c, sql, 5);
  ASSERT_EQ(c->PreparedCount(), 1u);
  Exec(*c, "deallocate all");  // the server forgets the statement
  EXPECT_EQ(Run(*c, sql, 5), 5);
  EXPECT_EQ(c->PreparedCount(), 0u);
}

TEST_F(StatementCache, BoundedAndSwitchedOff) {
  auto c = Configure();
  c->SetOption("StatementCache", "2");
  c->Connect();
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 3; ++k) Run(*c, "select :a + " + std::to_string(k), k);
  }
  EXPECT_EQ(c->PreparedCount(), 2u);
  EXPECT_EQ(ServerPrepared(*c), 2);

  auto off = Configure();
  off->SetOption("StatementCache", "0");
  off->Connect();
  for (int k = 0; k < 3; ++k) Run(*off, "select :a", k);
  EXPECT_EQ(off->PreparedCount(), 0u);
}

}  // namespace
}  // namespace velkor::dac::test
