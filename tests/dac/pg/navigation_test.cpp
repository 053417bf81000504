// Streams of the PostgreSQL driver beyond the conformance suite.
#include <gtest/gtest.h>

#include <algorithm>

#include "PgTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class PgNavigation : public PgTest {};

// Streams that change data, closed early while another stream is half
// read: each statement still completes (it is neither cancelled nor rolled
// back), and the first stream goes on.
TEST_F(PgNavigation, StreamsClosedEarlyStillCompleteTheirStatements) {
  auto c = Connect();
  Query stream;
  stream.SetConnection(c.get());
  stream.SetUniDirectional(true);
  stream.FetchRows = 10;
  stream.SetSQL("select i from generate_series(1, 1000) i");
  stream.Open();
  for (int k = 0; k < 15; ++k) stream.Next();

  Exec(*c, "create temp table st (a int)");
  Exec(*c, "create function pg_temp.put(i int) returns int language sql as 'insert into st values (i) returning i'");
  const auto openAndClose = [&](const std::string& sql) {
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(true);
    q.SetSQL(sql);
    q.Open();
    q.Next();
    q.Close();
  };
  openAndClose("insert into st select i from generate_series(1, 100000) i returning a");
  EXPECT_EQ(Scalar(*c, "select count(*) from st"), "100000");
  openAndClose("select pg_temp.put(i) from generate_series(1, 100000) i");
  EXPECT_EQ(Scalar(*c, "select count(*) from st"), "200000");

  int64_t sum = 0;
  for (; !stream.Eof(); stream.Next()) sum += stream.GetField(0).AsInteger();
  EXPECT_EQ(sum, 500500 - 120);  // rows 16 to 1000
}

// A change with RETURNING cannot go through a cursor: another statement in
// the middle of its rows reads the rest ahead into a spill, not into the
// rows the query holds, and the walk goes on where it stood.
TEST_F(PgNavigation, AChangeReturningRowsSpillsWhatItReadsAhead) {
  auto c = Connect();
  Exec(*c, "create temp table sp (a int, pad text)");
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 50;
  q.SetSQL("insert into sp select i, repeat('x', 200) from generate_series(1, 100000) i returning a, pad");
  q.Open();
  for (int k = 0; k < 10; ++k) q.Next();
  EXPECT_EQ(Scalar(*c, "select count(*) from sp"), "100000");  // the statement ran whole
  int64_t sum = 0, rows = 0;
  size_t most = 0;
  for (; !q.Eof(); q.Next()) {
    sum += q.GetField(0).AsInteger();
    ++rows;
    most = std::max(most, q.BufferedRows());
  }
  EXPECT_EQ(rows, 100000 - 10);
  EXPECT_EQ(sum, 5000050000LL - 55);
  EXPECT_LE(most, 50u);
}

TEST_F(PgNavigation, ExecuteOpensWhenAChangeReturnsRows) {
  auto c = Connect();
  Exec(*c, "create temp table ex (a int)");
  Exec(*c, "insert into ex select generate_series(1, 3)");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("update ex set a = a + 1 returning a");
  q.Execute();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.RowsAffected(), 3);
}

}  // namespace
}  // namespace velkor::dac::test
