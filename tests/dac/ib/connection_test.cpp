/*
 * Tests how connections report failures, on both the server and the in-process target that the
 * IbTest fixture picks per parameter. Server errors keep their SQLCODE and GDS text and native
 * code and leave the connection open. Bad database paths and passwords fail with messages that
 * name what failed. A closed port fails within the connect timeout. A deleted attachment counts as
 * a lost connection that a new Connect recovers, and a frozen relay lets the statement timeout end
 * the wait. The two plain TEST cases need the server's environment variables.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "IbTestEnv.h"
#include "dac/DriverTable.h"
#include "support/FreezingRelay.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class IbConnections : public IbTest {};
VELKOR_IB_TARGETS(IbConnections);

TEST_P(IbConnections, ServerErrorsCarrySqlcodeAndGdsCode) {
  auto c = Connect();
  // A syntax error comes from the server, not from the link, so connectionLost stays false.
  const Error syntax = ErrorOf([&] { Exec(*c, "selec 1 from rdb$database"); });
  EXPECT_NE(std::string(syntax.what()).find("Token unknown"), std::string::npos) << syntax.what();
  EXPECT_NE(std::string(syntax.what()).find("SQLCODE -104, GDS 335544569"), std::string::npos) << syntax.what();
  EXPECT_EQ(syntax.nativeCode(), 335544569);
  EXPECT_FALSE(syntax.connectionLost());

  Exec(*c, "recreate table ib_u (id integer primary key)");
  Exec(*c, "insert into ib_u values (1)");
  const Error unique = ErrorOf([&] { Exec(*c, "insert into ib_u values (1)"); });
  // A duplicate primary key maps to SQLSTATE 23000, and the connection remains usable for the
  // count that follows.
  EXPECT_EQ(unique.sqlState(), "23000");
  EXPECT_TRUE(c->Connected());
  EXPECT_EQ(Scalar(*c, "select count(*) from ib_u"), "1");  // the failed insert left nothing
  Exec(*c, "drop table ib_u");
}

// Bad input: each attempt fails with a message that names what failed and
// never shows the password.
TEST_P(IbConnections, BadDatabasesAndPasswordsFailClearly) {
  // On the server target the directory comes from the environment, so both the test and the server
  // reach the same files; the in-process target uses the local database's directory.
  const std::string dir = GetParam() == IbTarget::Server ? testsupport::FbEnv("VELKOR_FB_DIR") : Local().Dir();
  const std::string junk = dir + "/junk.fdb";
  // 8192 bytes of 'x' make a file that exists but has no valid database content, so this case gets
  // "not a valid database" rather than "No such file".
  std::ofstream(junk) << std::string(8192, 'x');
  // Ownership is handed to the firebird account only on the server target; chown's errors are
  // discarded and its exit status is not checked.
  if (GetParam() == IbTarget::Server) std::system(("chown firebird " + junk + " 2>/dev/null").c_str());
  struct Case {
    std::string database;
    std::string password;
    const char* expected;
  };
  // The third case uses an 8-bit file name and expects that name unchanged in the message, so the
  // path must reach the error text byte for byte.
  const Case cases[] = {
      {dir + "/missing.fdb", testsupport::FbEnv("VELKOR_FB_PASSWORD"), "No such file"},
      {junk, testsupport::FbEnv("VELKOR_FB_PASSWORD"), "not a valid database"},
      {dir + "/\xED\xE5\xF2.fdb", testsupport::FbEnv("VELKOR_FB_PASSWORD"), "\xED\xE5\xF2.fdb"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.database);
    // Configure does not connect, so Database and Password can be overridden before the attach.
    auto c = Configure();
    c->Database = k.database;
    c->Password = k.password;
    const Error e = ErrorOf([&] { c->Connect(); });
    EXPECT_NE(std::string(e.what()).find(k.expected), std::string::npos) << e.what();
    // Besides the specific reason, every case must carry the common "cannot connect" wording.
    EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos) << e.what();
    EXPECT_FALSE(c->Connected());
  }
  if (GetParam() == IbTarget::Server) {  // the in-process engine does not ask for passwords
    auto c = Configure();
    c->Password = "wrong-secret-123";
    const Error e = ErrorOf([&] { c->Connect(); });
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    // The message must mention a password but never contain the value that was sent.
    EXPECT_EQ(std::string(e.what()).find("wrong-secret-123"), std::string::npos) << e.what();
  }
  std::remove(junk.c_str());
}

// Port 1 on the loopback has nothing listening; with ConnectTimeout 3 the attempt must fail in
// under 4 seconds, and it counts as a lost connection.
TEST(IbServer, ClosedPortFailsWithinTheConnectTimeout) {
  auto c = testsupport::FbConnection("127.0.0.1/1", testsupport::FbEnv("VELKOR_FB_DATABASE"));
  c->ConnectTimeout = 3;
  const auto start = std::chrono::steady_clock::now();
  const Error e = ErrorOf([&] { c->Connect(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  EXPECT_TRUE(e.connectionLost());
}

// An attachment deleted from MON$ATTACHMENTS: the next statement fails as
// a lost connection, the check finds it without running one, and a new
// Connect works.
TEST_P(IbConnections, DeletedAttachmentIsALostConnection) {
  auto c = Connect();
  auto admin = Connect();
  // kill reads the attachment id through c itself, so it only works while c is still attached, and
  // deletes that row from a second connection.
  const auto kill = [&] {
    Exec(*admin, "delete from mon$attachments where mon$attachment_id = " +
                     Scalar(*c, "select current_connection from rdb$database"));
  };
  kill();
  // The next statement on c fails as a lost connection and marks c disconnected, so Connect
  // attaches anew.
  const Error lost = ErrorOf([&] { Scalar(*c, "select 1 from rdb$database"); });
  EXPECT_TRUE(lost.connectionLost()) << lost.what();
  EXPECT_FALSE(c->Connected());
  c->Connect();
  EXPECT_EQ(Scalar(*c, "select 2 from rdb$database"), "2");

  kill();
  // The second time, CheckAlive finds the deleted attachment without a user statement and sets
  // Connected to false.
  EXPECT_FALSE(c->CheckAlive());
  EXPECT_FALSE(c->Connected());
  c->Connect();
  EXPECT_TRUE(c->CheckAlive());
  EXPECT_EQ(Scalar(*c, "select 3 from rdb$database"), "3");
}

// A server that stops answering (a frozen relay in front of it): the server
// cannot end the statement, so the driver gives up a second after asking,
// with a lost connection.
TEST(IbFrozenServer, TheStatementTimeoutEndsTheWaitWithALostConnection) {
  using namespace std::chrono_literals;
  // The relay forwards traffic to the real host and port until Freeze, so answers can be stopped
  // without touching the server.
  auto relay = std::make_unique<testsupport::FreezingRelay>(testsupport::FbEnv("VELKOR_FB_HOST"),
                                                             std::stoi(testsupport::FbEnv("VELKOR_FB_PORT")));
  auto c = testsupport::FbConnection("127.0.0.1/" + std::to_string(relay->Port()), testsupport::FbEnv("VELKOR_FB_DATABASE"));
  c->StatementTimeout = 1;
  c->Connect();
  // This query, run before Freeze, proves the path through the relay works.
  EXPECT_EQ(Scalar(*c, "select 1 from rdb$database"), "1");
  relay->Freeze();
  // The statement runs on its own thread, so a hang is bounded by the 60 second wait instead of
  // blocking the test.
  auto waited = std::async(std::launch::async, [&] { return ErrorOf([&] { Scalar(*c, "select 2 from rdb$database"); }); });
  if (waited.wait_for(60s) != std::future_status::ready) {
    relay.reset();  // closes the sockets, so that the statement returns
    FAIL() << "the statement still waits for the frozen server";
  }
  const Error e = waited.get();
  EXPECT_TRUE(e.connectionLost()) << e.what();
  EXPECT_NE(std::string(e.what()).find("statement timeout"), std::string::npos) << e.what();
  EXPECT_FALSE(c->Connected());
}

}  // namespace
}  // namespace velkor::dac::test
