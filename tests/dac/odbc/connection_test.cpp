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
