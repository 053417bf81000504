/*
 * Tests the PostgreSQL connection's cache of server-prepared statements. The count is read both
 * from the driver (PreparedCount) and from the server's pg_prepared_statements view. Run builds a
 * fresh Query for every call, so any reuse seen comes from the connection. The tests cover
 * preparing on second use, reuse, reset on reconnect, recovery from stale or forgotten plans, one
 * query object rerun with changed inputs, and the bound set by the StatementCache option.
 */
#include <gtest/gtest.h>

#include "PgTestEnv.h"

namespace velkor::dac::test {
namespace {

class StatementCache : public PgTest {
 protected:
  // Fills only parameter 0, so the SQL must hold exactly one marker. Returns the first column of
  // the first row as an integer.
  static int32_t Run(Connection& c, const std::string& sql, int32_t param) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.GetParams().Items(0).SetAsInteger(param);
    q.Open();
    return q.GetField(0).AsInteger();
  }
  // Counts what the server holds prepared for this session, as a check independent of the driver's
  // own count.
  static int ServerPrepared(Connection& c) { return std::stoi(Scalar(c, "select count(*) from pg_prepared_statements")); }
};

TEST_F(StatementCache, PreparedOnSecondUseAndReused) {
  auto c = Connect();
  EXPECT_EQ(Run(*c, "select :a + 1", 1), 2);
  // The first run prepares nothing. The second run of the same text prepares it, and the third
  // reuses it, so the count stays at 1.
  EXPECT_EQ(c->PreparedCount(), 0u);
  EXPECT_EQ(Run(*c, "select :a + 1", 2), 3);
  EXPECT_EQ(c->PreparedCount(), 1u);
  EXPECT_EQ(Run(*c, "select :a + 1", 3), 4);
  EXPECT_EQ(c->PreparedCount(), 1u);
  EXPECT_EQ(ServerPrepared(*c), 1);
  c->Disconnect();
  c->Connect();
  // After reconnecting the count is back to 0, so the cache lives only as long as the session.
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

  // The cached plan now describes one column. The next open must still return both columns, with b
  // set to its default of 7.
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
  // The driver still counts the statement after the server drops it. The next run must still
  // return 5 and then leave the count at 0.
  Exec(*c, "deallocate all");  // the server forgets the statement
  EXPECT_EQ(Run(*c, sql, 5), 5);
  EXPECT_EQ(c->PreparedCount(), 0u);
}

// One query object run again keeps its rewritten statement and fields, yet
// follows every change between runs: values, the parameter list, the
// result's columns, the SQL, the connection.
TEST_F(StatementCache, AQueryRunAgainFollowsWhatChanged) {
  auto c = Connect();
  Exec(*c, "create temp table rq (a int, b varchar(10))");
  Exec(*c, "insert into rq values (1, 'one'), (2, 'two')");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select b from rq where a = :a");
  // Closes before binding, so each bind is followed by a fresh open of the same query object.
  const auto run = [&](auto bind) {
    q.Close();
    bind(q.GetParams());
    q.Open();
    return q.IsEmpty() ? std::string("none") : q.GetField(0).AsString();
  };
  for (int32_t k : {1, 2, 1, 2}) {
    EXPECT_EQ(run([k](Params& p) { p.Items(0).SetAsInteger(k); }), k == 1 ? "one" : "two");
  }
  // Keeps the field's address so the next run can show that the field object itself survives a
  // rebind.
  const Field* before = &q.GetField(0);
  EXPECT_EQ(run([](Params& p) { p.Items(0).SetAsString("2"); }), "two");  // another parameter type
  EXPECT_EQ(&q.GetField(0), before);  // the same columns keep their fields
  EXPECT_EQ(run([](Params& p) {
              p.Clear();
              p.Add("a").SetAsInteger(1);
            }),
            "one");  // a new parameter list
  Exec(*c, "alter table rq alter column b type varchar(20)");
  EXPECT_EQ(run([](Params& p) { p.Items(0).SetAsInteger(2); }), "two");
  // Size 20 matches the altered column, so the field was rebuilt from the new description.
  EXPECT_EQ(q.GetField(0).Size(), 20);  // the new description, not the kept one
  q.Close();
  q.SetSQL("select a from rq where b = :b");
  EXPECT_EQ(run([](Params& p) { p.Items(0).SetAsString("one"); }), "1");
  EXPECT_EQ(q.GetField(0).FieldName(), "a");

  auto other = Connect();
  Exec(*other, "create temp table rq (a int, b varchar(10))");
  // The other connection has its own empty temp table named rq, so the same query finds no row and
  // run returns "none".
  q.SetConnection(other.get());
  EXPECT_EQ(run([](Params& p) { p.Items(0).SetAsString("one"); }), "none");
}

TEST_F(StatementCache, BoundedAndSwitchedOff) {
  auto c = Configure();
  c->SetOption("StatementCache", "2");
  c->Connect();
  for (int round = 0; round < 2; ++round) {
    // Six runs over three distinct texts with a limit of 2: both the driver and the server end
    // with exactly two prepared statements.
    for (int k = 0; k < 3; ++k) Run(*c, "select :a + " + std::to_string(k), k);
  }
  EXPECT_EQ(c->PreparedCount(), 2u);
  EXPECT_EQ(ServerPrepared(*c), 2);

  auto off = Configure();
  off->SetOption("StatementCache", "0");
  off->Connect();
  // With StatementCache set to 0, nothing is prepared, even for text that repeats.
  for (int k = 0; k < 3; ++k) Run(*off, "select :a", k);
  EXPECT_EQ(off->PreparedCount(), 0u);
}

}  // namespace
}  // namespace velkor::dac::test
