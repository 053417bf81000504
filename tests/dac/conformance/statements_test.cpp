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

}  // namespace

VELKOR_CONFORMANCE(Statements);

}  // namespace velkor::dac::conformance
