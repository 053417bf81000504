// Statements as the contract promises them: errors that leave the
// connection usable, autocommit, all-or-nothing statements, prepared
// statements kept, and queries that outlive their connection.
#include <chrono>
#include <thread>

#include "DriverUnderTest.h"

namespace velkor::dac::conformance {
namespace {

class Statements : public DriverTest {};

TEST_P(Statements, ErrorsCarryTheServersWordAndLeaveTheConnectionUsable) {
  auto c = Connect();
  const Error syntax = ErrorOf([&] { Exec(*c, "selec 1"); });
  EXPECT_FALSE(syntax.message().empty());
  EXPECT_TRUE(!syntax.sqlState().empty() || syntax.nativeCode() != 0) << syntax.what();
  EXPECT_FALSE(syntax.connectionLost());

  if (!D().can.keys) return;
  const std::string table = Table(*c, "id " + D().types.integer + " not null primary key");
  Exec(*c, "insert into " + table + " values (1)");
  const Error duplicate = ErrorOf([&] { Exec(*c, "insert into " + table + " values (1)"); });
  EXPECT_FALSE(duplicate.connectionLost()) << duplicate.what();
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(Scalar(*c, "select count(*) from " + table), "1");
}

TEST_P(Statements, EachStatementCommitsOrLeavesNothing) {
  auto writer = Connect();
  auto reader = Connect();
  const std::string key = D().can.keys ? " not null primary key" : "";
  const std::string table = Table(*writer, "id " + D().types.integer + key);
  Exec(*writer, "insert into " + table + " values (1)");
  EXPECT_EQ(Scalar(*reader, "select count(*) from " + table), "1");  // committed at once
  // The second row violates the key (without keys: the column's type); the
  // first is not kept either.
  const std::string rows = D().can.keys ? "3 - i" : "case i when 1 then 2 else 'x' end";
  EXPECT_THROW(Exec(*writer, "insert into " + table + " select " + rows + " from (" + D().series(2) + ") s"), Error);
  EXPECT_EQ(Scalar(*reader, "select count(*) from " + table), "1");
  EXPECT_EQ(Scalar(*writer, "select count(*) from " + table), "1");
}

TEST_P(Statements, RepeatedStatementsRunPreparedAndAgreeWithUnprepared) {
  auto c = Connect();
  const std::string sql = Select("cast(:a as integer) + 1");
  for (int32_t k = 0; k < 4; ++k) {
    Query q;
    q.SetConnection(c.get());
    q.SetSQL(sql);
    q.GetParams().Items(0).SetAsInteger(k);
    q.Open();
    EXPECT_EQ(q.GetField(0).AsInteger(), k + 1);
  }
  EXPECT_GE(c->PreparedCount(), 1u);
  c->Disconnect();
  c->Connect();
  EXPECT_EQ(c->PreparedCount(), 0u);
  EXPECT_EQ(Scalar(*c, Select("5")), "5");
}

TEST_P(Statements, QueriesOutlivingTheirConnectionFailCleanly) {
  auto c = Connect();
  Query buffered, stream;
  for (Query* q : {&buffered, &stream}) q->SetConnection(c.get());
  buffered.SetSQL(D().series(3));
  buffered.Open();
  stream.SetUniDirectional(true);
  stream.FetchRows = 5;
  stream.SetSQL(D().series(100000));
  stream.Open();
  std::thread closer([&] { c.reset(); });  // the pool closes from another thread
  closer.join();

  buffered.Last();  // held rows stay readable
  EXPECT_EQ(buffered.GetField(0).AsInteger(), 3);
  if (D().can.streams) {
    for (int k = 0; k < 4; ++k) stream.Next();
    const Error e = ErrorOf([&] { stream.Next(); });
    EXPECT_NE(std::string(e.what()).find("closed"), std::string::npos) << e.what();
    EXPECT_TRUE(e.connectionLost());
  }
  buffered.Close();
  EXPECT_THROW(buffered.Open(), Error);
  stream.Close();
}

// What the pool asks of a connection when the last borrowing ends: whether
// the host left its transaction open (not the driver's own of a stream),
// and rolling it back.
TEST_P(Statements, TransactionStateAndRollback) {
  auto c = Connect();
  const std::string table = Table(*c, "id " + D().types.integer);
  EXPECT_FALSE(c->InTransaction());
  Exec(*c, D().begin);
  Exec(*c, "insert into " + table + " values (1)");
  EXPECT_TRUE(c->InTransaction());
  EXPECT_THROW(Exec(*c, "insert into no_such_table values (1)"), Error);
  EXPECT_TRUE(c->InTransaction());  // failed or not, still the host's to end
  c->Rollback();
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(Scalar(*c, "select count(*) from " + table), "0");

  Query stream;
  stream.SetConnection(c.get());
  stream.SetUniDirectional(true);
  stream.FetchRows = 10;
  stream.SetSQL(D().series(100));
  stream.Open();
  stream.Next();
  EXPECT_FALSE(c->InTransaction());
  Exec(*c, "insert into " + table + " values (2)");  // commits at once, stream or not
  EXPECT_FALSE(c->InTransaction());
  stream.Close();
  auto other = Connect();
  EXPECT_EQ(Scalar(*other, "select count(*) from " + table), "1");
}

// A statement that takes long: a count over a cross join of two series,
// some seconds on any server. Not longer: a server may go on with a
// statement whose connection was cut off until it ends.
std::string LongStatement(const DriverUnderTest& d) {
  return "select count(*) from (" + d.series(100000) + ") a, (" + d.series(10000) + ") b";
}

TEST_P(Statements, TheStatementTimeoutEndsALongStatement) {
  auto c = D().configure("win1251");
  c->StatementTimeout = 1;
  c->Connect();
  const Error e = ErrorOf([&] { Scalar(*c, LongStatement(D())); });
  EXPECT_NE(std::string(e.what()).find("timeout"), std::string::npos) << e.what();
  EXPECT_EQ(Scalar(*c, Select("1")), "1");
}

// The pool closing a connection from another thread while a statement
// runs: the statement is cut off, the connection is closed for good.
TEST_P(Statements, CloseFromAnotherThreadCutsTheStatementOff) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL(LongStatement(D()));
  std::string error;
  std::thread runner([&] { error = ErrorOf([&] { q.Open(); }).what(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  c->Close();
  runner.join();
  EXPECT_NE(error.find("connection is closed"), std::string::npos) << error;
  EXPECT_FALSE(c->Connected());
  EXPECT_NE(std::string(ErrorOf([&] { q.Open(); }).what()).find("connection is closed"), std::string::npos);
  EXPECT_THROW(c->Connect(), Error);
}

}  // namespace

VELKOR_CONFORMANCE(Statements);

}  // namespace velkor::dac::conformance
