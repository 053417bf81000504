#include <gtest/gtest.h>

#include "PgTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class Navigation : public PgTest {};

TEST_F(Navigation, BidirectionalMovesAndRecordNumbers) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select i from generate_series(1, 5) i");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_EQ(q.BufferedRows(), 5u);
  EXPECT_TRUE(q.Bof());
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.RecNo(), 1);
  q.Next();
  EXPECT_EQ(q.GetField(0).AsInteger(), 2);
  EXPECT_FALSE(q.Bof());
  q.Last();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecNo(), 5);
  q.Next();  // at the end: stays on the last row
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.GetField(0).AsInteger(), 5);
  q.Prior();
  EXPECT_EQ(q.RecNo(), 4);
  EXPECT_FALSE(q.Eof());
  q.SetRecNo(3);
  EXPECT_EQ(q.GetField(0).AsInteger(), 3);
  q.First();
  EXPECT_TRUE(q.Bof());
  q.Prior();  // at the beginning: stays
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.RecNo(), 1);
  q.Close();
  EXPECT_THROW(q.Next(), Error);
}

TEST_F(Navigation, EmptyResult) {
  auto c = Connect();
  for (bool forwardOnly : {false, true}) {
    SCOPED_TRACE(forwardOnly);
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(forwardOnly);
    q.SetSQL("select 1 as one where false");
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.Bof());
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecNo(), 0);
    EXPECT_EQ(q.RecordCount(), 0);
    EXPECT_EQ(q.FieldCount(), 1);
    q.Next();
    q.First();
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.GetField(0).IsNull());
  }
}

TEST_F(Navigation, ForwardOnlyMovesInBlocks) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 2;
  q.SetSQL("select i from generate_series(1, 5) i");
  q.Open();
  EXPECT_THROW(q.SetUniDirectional(false), Error);
  EXPECT_EQ(q.RecordCount(), 2);  // rows seen so far
  q.Next();
  q.Next();
  EXPECT_EQ(q.GetField(0).AsInteger(), 3);
  EXPECT_EQ(q.RecNo(), 3);
  EXPECT_THROW(q.First(), Error);  // row 1 has left memory
  q.SetRecNo(5);
  EXPECT_EQ(q.GetField(0).AsInteger(), 5);
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.GetField(0).AsInteger(), 5);
  EXPECT_EQ(q.RecordCount(), 5);
}

TEST_F(Navigation, ForwardOnlyHoldsAtMostFetchRowsOfAMillion) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 100;
  q.SetSQL("select i from generate_series(1, 1000000) i");
  q.Open();
  int64_t rows = 0, sum = 0;
  size_t most = 0;
  for (; !q.Eof(); q.Next()) {
    ++rows;
    sum += q.GetField(0).AsInteger();
    most = std::max(most, q.BufferedRows());
  }
  EXPECT_EQ(rows, 1000000);
  EXPECT_EQ(sum, 500000500000LL);
  EXPECT_LE(most, 100u);
  EXPECT_GT(most, 1u);
}

// Another statement on the connection while a stream is half read: the
// stream reads ahead and goes on where it stood.
TEST_F(Navigation, OtherStatementsWhileStreaming) {
  auto c = Connect();
  Query stream;
  stream.SetConnection(c.get());
  stream.SetUniDirectional(true);
  stream.FetchRows = 10;
  stream.SetSQL("select i from generate_series(1, 1000) i");
  stream.Open();
  for (int k = 0; k < 15; ++k) stream.Next();
  EXPECT_EQ(Scalar(*c, "select 42"), "42");

  // A second stream that changes data row by row, closed after one row:
  // the statement still completes (is not cancelled and rolled back).
  Exec(*c, "create temp table st (a int)");
  Exec(*c, "create function pg_temp.put(i int) returns int language sql as 'insert into st values (i) returning i'");
  Query second;
  second.SetConnection(c.get());
  second.SetUniDirectional(true);
  second.SetSQL("select pg_temp.put(i) from generate_series(1, 100000) i");
  second.Open();
  second.Next();
  second.Close();
  EXPECT_EQ(Scalar(*c, "select count(*) from st"), "100000");

  int64_t sum = 0;
  for (; !stream.Eof(); stream.Next()) sum += stream.GetField(0).AsInteger();
  EXPECT_EQ(sum, 500500 - 120);  // rows 16 to 1000
  EXPECT_EQ(Scalar(*c, "select 43"), "43");
}

TEST_F(Navigation, ExecuteOpensWhenRowsComeBack) {
  auto c = Connect();
  Exec(*c, "create temp table ex (a int)");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("insert into ex select generate_series(1, 3)");
  q.Execute();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.RowsAffected(), 3);
  q.SetSQL("update ex set a = a + 1 returning a");
  q.Execute();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 3);
  q.SetSQL("delete from ex");
  EXPECT_THROW(q.Open(), Error);  // no rows to open; the statement ran
  EXPECT_EQ(Scalar(*c, "select count(*) from ex"), "0");
}

}  // namespace
}  // namespace velkor::dac::test
