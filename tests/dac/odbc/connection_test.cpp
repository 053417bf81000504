#include <gtest/gtest.h>

#include "OdbcTestEnv.h"
#include "support/PgTestServer.h"

namespace velkor::dac::test {
namespace {

class OdbcConnections : public OdbcTest {};

TEST_P(OdbcConnections, RejectedStatementsCarryTheDriversStateAndLeaveTheConnectionUsable) {
  auto c = Connect();
  const Error syntax = ErrorOf([&] { Exec(*c, "selec 1"); });
  EXPECT_EQ(syntax.sqlState(), Source().postgres ? "42601" : "HY000");
  EXPECT_TRUE(Holds(syntax, "syntax error")) << syntax.what();
  EXPECT_TRUE(Holds(syntax, "[SQLSTATE " + syntax.sqlState() + "]")) << syntax.what();
  EXPECT_FALSE(syntax.connectionLost());

  const Error missing = ErrorOf([&] { Scalar(*c, "select * from no_such_table"); });
  EXPECT_TRUE(Holds(missing, "no_such_table")) << missing.what();
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(Scalar(*c, "select 7"), "7");
}

// The statement timeout: PostgreSQL's driver has the server end the
// statement (the connection stays); SQLite's driver does not keep the
// timeout, so the watchdog cancels the call and the connection is closed
// as lost, to be opened again for the next statement.
TEST_P(OdbcConnections, TheStatementTimeoutEndsALongStatement) {
  auto c = ConfigureOdbc(Source());
  c->StatementTimeout = 1;
  c->Connect();
  const std::string series = Source().postgres
                                 ? "select i from generate_series(1, 100000) i"
                                 : "with recursive s(i) as (select 1 union all select i + 1 from s where i < 100000) "
                                   "select i from s";
  const Error e = ErrorOf([&] { Scalar(*c, "select count(*) from (" + series + ") a, (" + series + ") b"); });
  EXPECT_TRUE(Holds(e, "the statement ran longer than the statement timeout of 1 s")) << e.what();
  EXPECT_EQ(e.sqlState(), "57014");
  EXPECT_EQ(e.connectionLost(), !Source().postgres) << e.what();
  EXPECT_EQ(c->Connected(), Source().postgres);
  EXPECT_EQ(Scalar(*c, "select 3"), "3");
}

// The host's transaction: a plain begin holds its changes back from other
// connections until its commit, and a stream opened inside reads on after
// the commit; a begin with options the data source must see runs as
// written and is followed until it ends.
TEST_P(OdbcConnections, HostTransactionsCommitAndRollBackAsOne) {
  auto c = Connect();
  auto other = Connect();
  const std::string t = std::string("odbc_host_tx_") + Source().label;
  Exec(*c, "drop table if exists " + t);
  Exec(*c, "create table " + t + " (id integer)");
  Exec(*c, "begin");
  Exec(*c, "insert into " + t + " values (1), (2), (3), (4), (5)");
  EXPECT_TRUE(c->InTransaction());
  EXPECT_EQ(Scalar(*other, "select count(*) from " + t), "0");
  Query stream;
  stream.SetConnection(c.get());
  stream.SetUniDirectional(true);
  stream.FetchRows = 2;
  stream.SetSQL("select id from " + t + " order by id");
  stream.Open();
  int64_t sum = stream.GetField(0).AsInteger();
  Exec(*c, "commit");
  EXPECT_FALSE(c->InTransaction());
  for (stream.Next(); !stream.Eof(); stream.Next()) sum += stream.GetField(0).AsInteger();
  EXPECT_EQ(sum, 15);
  EXPECT_EQ(Scalar(*other, "select count(*) from " + t), "5");

  Exec(*c, Source().postgres ? "begin isolation level serializable" : "begin immediate");
  Exec(*c, "delete from " + t);
  EXPECT_TRUE(c->InTransaction());
  Exec(*c, "rollback");
  EXPECT_FALSE(c->InTransaction());
  EXPECT_EQ(Scalar(*other, "select count(*) from " + t), "5");

  // Closed inside its transaction: the changes are gone and hold no lock.
  Exec(*c, "begin");
  Exec(*c, "insert into " + t + " values (7)");
  c->Disconnect();
  Exec(*other, "insert into " + t + " values (6)");
  EXPECT_EQ(Scalar(*other, "select sum(id) from " + t), "21");
  Exec(*other, "drop table " + t);
}

INSTANTIATE_TEST_SUITE_P(DataSources, OdbcConnections, ::testing::ValuesIn(kDataSources), SourceLabel);

class OdbcPgConnections : public OdbcTest {};

// A malformed statement may answer a state of class 08 on a healthy
// connection (08P01 from PostgreSQL for a prepared statement whose bind
// does not fit): the connection is not lost for that.
TEST_P(OdbcPgConnections, ProtocolErrorsOfClass08DoNotLoseTheConnection) {
  auto c = Connect();
  const std::string sql = "select 1, $1";
  EXPECT_EQ(ErrorOf([&] { Scalar(*c, sql); }).sqlState(), "42P02");  // run directly the first time
  const Error e = ErrorOf([&] { Scalar(*c, sql); });                  // prepared the second
  EXPECT_EQ(e.sqlState(), "08P01");
  EXPECT_FALSE(e.connectionLost());
  EXPECT_TRUE(c->Connected());
  EXPECT_TRUE(c->CheckAlive());
  EXPECT_EQ(Scalar(*c, "select 8"), "8");
}

TEST_P(OdbcPgConnections, TerminatedBackendIsLostAndReconnects) {
  auto c = Connect();
  const std::string pid = Scalar(*c, "select pg_backend_pid()");
  auto killer = Connect();
  Exec(*killer, "select pg_terminate_backend(" + pid + ")");
  const Error e = ErrorOf([&] { Scalar(*c, "select 1"); });
  EXPECT_TRUE(e.connectionLost()) << e.what() << " " << e.sqlState();
  EXPECT_FALSE(c->Connected());
  EXPECT_FALSE(c->CheckAlive());
  c->Connect();
  EXPECT_EQ(Scalar(*c, "select 2"), "2");
}

INSTANTIATE_TEST_SUITE_P(DataSources, OdbcPgConnections, ::testing::ValuesIn(kPgDataSources), SourceLabel);

// Connecting: every failure names what it tried, carries the state of the
// driver manager or driver, and never shows the password.
TEST(OdbcConnect, FailuresNameTheDataSourceAndTheState) {
  struct Case {
    const char* server;
    const char* state;
    const char* says;
  };
  const Case cases[] = {
      {"VelkorNoSuchSource", "IM002", "Data source name not found"},
      {"DRIVER=/nonexistent/libnothing.so", "01000", "Can't open lib"},
  };
  for (const Case& k : cases) {
    Connection c;
    c.ProviderName = "ODBC";
    c.Server = k.server;
    c.Password = "secret-password-42";
    const Error e = ErrorOf([&] { c.Connect(); });
    EXPECT_EQ(e.sqlState(), k.state) << k.server;
    EXPECT_TRUE(Holds(e, k.says)) << e.what();
    EXPECT_TRUE(e.connectionLost());
    EXPECT_FALSE(Holds(e, "secret-password-42")) << e.what();
    EXPECT_FALSE(c.Connected());
  }
}

TEST(OdbcConnect, WrongPasswordIsRefusedByTheServer) {
  Connection c;
  c.ProviderName = "ODBC";
  c.Server = OdbcEnv("VELKOR_ODBC_PG_DSN");
  c.Username = testsupport::PgEnv("VELKOR_PG_USER");
  c.Password = "wrong;PWD=secret-password-42";  // braced: it cannot add an attribute
  const Error e = ErrorOf([&] { c.Connect(); });
  EXPECT_TRUE(Holds(e, "password authentication failed")) << e.what();
  EXPECT_TRUE(Holds(e, "ODBC data source '" + OdbcEnv("VELKOR_ODBC_PG_DSN") + "'")) << e.what();
  EXPECT_FALSE(Holds(e, "secret-password-42")) << e.what();
}

// SQL Server through FreeTDS for real: a port nobody listens on fails at
// once with FreeTDS's own message.
TEST(OdbcConnect, FreeTdsReportsAClosedPort) {
  Connection c;
  c.ProviderName = "SQL Server";
  c.Server = "127.0.0.1,1";
  c.Database = "orders";
  c.Username = "sa";
  c.Password = "secret-password-42";
  c.ConnectTimeout = 5;
  const Error e = ErrorOf([&] { c.Connect(); });
  EXPECT_EQ(e.sqlState(), "08S01") << e.what();
  EXPECT_TRUE(Holds(e, "[FreeTDS][SQL Server]Unable to connect")) << e.what();
  EXPECT_TRUE(Holds(e, "SQL Server database 'orders' on 127.0.0.1,1")) << e.what();
  EXPECT_FALSE(Holds(e, "secret-password-42")) << e.what();
  EXPECT_TRUE(e.connectionLost());
}

}  // namespace
}  // namespace velkor::dac::test
