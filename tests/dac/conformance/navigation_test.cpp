// Moving through results: bidirectional and forward-only, empty results,
// memory bounds of streams, other statements in the middle of a stream.
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "DriverUnderTest.h"

namespace velkor::dac::conformance {
namespace {

class Navigation : public DriverTest {};

TEST_P(Navigation, BidirectionalMovesAndRecordNumbers) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL(D().series(5));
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

TEST_P(Navigation, EmptyResult) {
  auto c = Connect();
  for (bool forwardOnly : {false, true}) {
    SCOPED_TRACE(forwardOnly);
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(forwardOnly);
    q.SetSQL(Select("1 as one") + " where 1 = 0");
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

TEST_P(Navigation, ForwardOnlyMovesInBlocks) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 2;
  q.SetSQL(D().series(5));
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

TEST_P(Navigation, ForwardOnlyHoldsAtMostFetchRowsOfAMillion) {
  if (!D().can.streams) GTEST_SKIP() << D().name << " holds whole results";
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 100;
  q.SetSQL(D().series(1000000));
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
// stream goes on where it stood.
TEST_P(Navigation, OtherStatementsWhileStreaming) {
  auto c = Connect();
  Query stream;
  stream.SetConnection(c.get());
  stream.SetUniDirectional(true);
  stream.FetchRows = 10;
  stream.SetSQL(D().series(1000));
  stream.Open();
  for (int k = 0; k < 15; ++k) stream.Next();
  EXPECT_EQ(Scalar(*c, Select("42")), "42");
  int64_t sum = 0;
  for (; !stream.Eof(); stream.Next()) sum += stream.GetField(0).AsInteger();
  EXPECT_EQ(sum, 500500 - 120);  // rows 16 to 1000
  EXPECT_EQ(Scalar(*c, Select("43")), "43");
}

// Resident memory of the process, in bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The host's common loop: for each row, now and then, change the table it
// walks, and ask the catalogue. The stream still holds one block, and the
// process does not grow with the result.
TEST_P(Navigation, ForwardOnlyHoldsOneBlockWhateverTheHostInterleaves) {
  if (!D().can.streams) GTEST_SKIP() << D().name << " holds whole results";
  constexpr int kRows = 200000;
  auto c = Connect();
  const std::string key = D().can.keys ? " not null primary key" : "";
  const std::string t = Table(*c, "id " + D().types.integer + key + ", pad " + D().types.varchar200 + ", n " + D().types.integer);
  Exec(*c, "insert into " + t + " select i, '" + std::string(180, 'x') + "', 0 from (" + D().series(kRows) + ") s");
  Query walk;
  walk.SetConnection(c.get());
  walk.SetUniDirectional(true);
  walk.FetchRows = 100;
  walk.SetSQL("select id, pad from " + t);
  walk.Open();
  const size_t before = ResidentBytes();
  int64_t rows = 0;
  size_t most = 0;
  for (; !walk.Eof(); walk.Next()) {
    if (++rows % 1000 == 0) Exec(*c, "update " + t + " set n = 1 where id = " + walk.GetField(0).AsString());
    if (rows == 50) {
      EXPECT_EQ(walk.GetField(0).Required(), D().can.keys && D().can.notNull);
    }
    most = std::max(most, walk.BufferedRows());
  }
  EXPECT_EQ(rows, kRows);
  EXPECT_LE(most, 100u);
  EXPECT_EQ(Scalar(*c, "select count(*) from " + t + " where n = 1"), std::to_string(kRows / 1000));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Pulled whole, the rows would take some 50 MB.
  EXPECT_LT(ResidentBytes(), before + 16 * 1024 * 1024);
#else
  (void)before;  // the sanitizers keep freed memory for a while
#endif
}

TEST_P(Navigation, ExecuteOpensWhenRowsComeBack) {
  auto c = Connect();
  const std::string t = Table(*c, "a " + D().types.integer);
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("insert into " + t + " select i from (" + D().series(3) + ") s");
  q.Execute();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.RowsAffected(), 3);
  q.SetSQL("select a from " + t + " order by a");
  q.Execute();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 3);
  q.SetSQL("delete from " + t);
  EXPECT_THROW(q.Open(), Error);  // no rows to open; the statement ran
  EXPECT_EQ(Scalar(*c, "select count(*) from " + t), "0");
}

}  // namespace

VELKOR_CONFORMANCE(Navigation);

}  // namespace velkor::dac::conformance
