/*
 * Tests the native PostgreSQL connection against the test server. Server errors carry the message,
 * the SQL state and whether the connection was lost. A failed connect names the server but never
 * the password, and the connect timeout ends a handshake that gets no answer. A terminated backend
 * is noticed and the connection reopened, queries that outlive their connection fail without
 * crashing, and the schema option sets current_schema(). Connections come from PgTest, which uses
 * win1251 by default.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "PgTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class Connections : public PgTest {};

using testsupport::ErrorOf;

TEST_F(Connections, ServerErrorsCarryMessageAndSqlState) {
  auto c = Connect();
  Error syntax = ErrorOf([&] { Exec(*c, "selec 1"); });
  EXPECT_EQ(syntax.sqlState(), "42601");
  EXPECT_NE(std::string(syntax.what()).find("syntax error"), std::string::npos) << syntax.what();
  EXPECT_FALSE(syntax.connectionLost());

  Exec(*c, "create temp table u (id int primary key)");
  Exec(*c, "insert into u values (1)");
  // 23505 is PostgreSQL's unique violation; the expected text comes from the server's detail line.
  Error unique = ErrorOf([&] { Exec(*c, "insert into u values (1)"); });
  EXPECT_EQ(unique.sqlState(), "23505");
  EXPECT_NE(std::string(unique.what()).find("Key (id)=(1)"), std::string::npos) << unique.what();
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(Scalar(*c, "select count(*) from u"), "1");

  // A malformed bind answers a state of class 08 on a healthy connection:
  // the connection stays, with the same server session.
  const std::string pid = Scalar(*c, "select pg_backend_pid()");
  // $1 has no value bound, so the server answers 08P01; the same backend pid afterwards shows the
  // session survived.
  Error bind = ErrorOf([&] { Exec(*c, "select $1::int"); });
  EXPECT_EQ(bind.sqlState(), "08P01") << bind.what();
  EXPECT_FALSE(bind.connectionLost());
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(Scalar(*c, "select pg_backend_pid()"), pid);
}

TEST_F(Connections, RefusedAndRejectedConnectionsNameTheServerNotThePassword) {
  auto refused = Configure();
  // Nothing listens on port 1, so the connect is refused, and the timeout bounds the wait if it is
  // not.
  refused->Port = 1;
  refused->ConnectTimeout = 5;
  Error e = ErrorOf([&] { refused->Connect(); });
  EXPECT_NE(std::string(e.what()).find(Env("VELKOR_PG_HOST") + ":1"), std::string::npos) << e.what();
  EXPECT_TRUE(e.connectionLost());
  EXPECT_FALSE(refused->Connected());

  auto rejected = Configure();
  rejected->Password = "wrong-secret-123";
  e = ErrorOf([&] { rejected->Connect(); });
  EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
  // The message may say why the login failed but must not echo the password.
  EXPECT_EQ(std::string(e.what()).find("wrong-secret-123"), std::string::npos) << e.what();
}

// A server that takes the connection but never answers: the connect
// timeout ends the wait.
TEST_F(Connections, SilentServerFailsAfterTheConnectTimeout) {
  // The listener is bound to port 0 on loopback so the kernel picks a free port, which getsockname
  // reads back. The kernel completes connections into the backlog of 4, but nothing ever accepts
  // them or answers.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  auto silent = Configure();
  silent->Server = "127.0.0.1";
  silent->Port = ntohs(address.sin_port);
  silent->ConnectTimeout = 2;
  Error e = ErrorOf([&] { silent->Connect(); });
  EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(silent->Port)), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("timeout"), std::string::npos) << e.what();
  // The listener is closed only after Connect has returned, so the peer stays silent for the whole
  // timeout.
  close(listener);
}

TEST_F(Connections, TerminatedBackendFailsClearlyAndReconnects) {
  auto c = Connect();
  auto admin = Connect();
  // pg_terminate_backend with a 10000 ms timeout waits for the backend to exit and returns true
  // once it has; the ASSERT only leaves the lambda.
  auto terminate = [&] {
    Query q;
    q.SetConnection(admin.get());
    q.SetSQL("select pg_terminate_backend(:pid, 10000)");
    q.GetParams().Items(0).SetAsInteger(std::stoi(Scalar(*c, "select pg_backend_pid()")));
    q.Open();
    ASSERT_TRUE(q.GetField(0).AsBoolean());
  };

  terminate();  // noticed by the next statement, which fails
  Error lost = ErrorOf([&] { Scalar(*c, "select 1"); });
  EXPECT_TRUE(lost.connectionLost()) << lost.what();
  EXPECT_FALSE(c->Connected());
  // After the loss, the next statement opens the connection again on the same object.
  EXPECT_EQ(Scalar(*c, "select 2"), "2");  // opened again in place
  EXPECT_TRUE(c->Connected());

  terminate();  // noticed without a round trip
  EXPECT_FALSE(c->CheckAlive());
  EXPECT_FALSE(c->Connected());
  c->Connect();
  EXPECT_TRUE(c->CheckAlive());
  EXPECT_EQ(Scalar(*c, "select 3"), "3");
}

TEST_F(Connections, QueriesOutlivingTheirConnectionFailCleanly) {
  auto c = Connect();
  Query buffered, stream, idle;
  for (Query* q : {&buffered, &stream, &idle}) q->SetConnection(c.get());
  buffered.SetSQL("select i from generate_series(1, 3) i");
  buffered.Open();
  stream.SetUniDirectional(true);
  stream.FetchRows = 5;
  stream.SetSQL("select i from generate_series(1, 100000) i");
  stream.Open();
  idle.SetSQL("select pg_sleep(0.3)");

  // Destroyed from another thread while this one is inside a driver call.
  std::thread sleeper([&] { idle.Open(); });
  // The 50 ms pause puts the sleeper inside its 0.3 s pg_sleep call when the connection is
  // destroyed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread closer([&] { c.reset(); });
  sleeper.join();
  closer.join();
  EXPECT_TRUE(idle.Active());

  buffered.Last();  // held rows stay readable
  EXPECT_EQ(buffered.GetField(0).AsInteger(), 3);
  // With FetchRows 5, the first batch holds rows 1 to 5, so four Next calls stay inside it and the
  // fifth has to fetch from the closed connection.
  for (int k = 0; k < 4; ++k) stream.Next();
  Error e = ErrorOf([&] { stream.Next(); });
  EXPECT_NE(std::string(e.what()).find("closed"), std::string::npos) << e.what();
  EXPECT_TRUE(e.connectionLost());
  idle.Close();
  // idle no longer has a connection, so opening it again throws.
  EXPECT_THROW(idle.Open(), Error);
  stream.Close();
}

// The schema goes into the startup packet (ASCII) or follows the login
// (other names, in the database's encoding).
TEST_F(Connections, SchemaAndUnknownProvider) {
  // The first name is ASCII with a quote and a backslash; the second holds Windows-1251 bytes.
  for (const std::string schema : {"velkor \"te\\st\"", "\xF1\xF5\xE5\xEC\xE0 x"}) {  // "схема x"
    SCOPED_TRACE(schema);
    std::string quoted = "\"";
    // Doubling each double quote makes the name a valid quoted identifier.
    for (char ch : schema) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    quoted += '"';
    auto c = Configure();
    // The option is set before the schema exists; current_schema() reports it only after the
    // create below.
    c->SetOption("schema", schema);
    c->Connect();
    Exec(*c, "create schema if not exists " + quoted);
    EXPECT_EQ(Scalar(*c, "select current_schema()"), schema);
    Exec(*c, "drop schema " + quoted);
  }

  Connection other;
  other.ProviderName = "NoSuchProvider";
  // An unknown provider name fails only at Connect.
  EXPECT_THROW(other.Connect(), Error);
}

}  // namespace
}  // namespace velkor::dac::test
