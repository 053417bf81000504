/*
 * Tests the SQL Server path without a server. OdbcRecorder logs each ODBC call the driver makes as
 * text; it can be given answers for statements, refuse a login or kill the link. Tests compare its
 * log with the expected calls. SetUp resets the shared recorder before each test, and TakeLog
 * returns and empties what was logged since the last take. Tests therefore take the log right
 * after connecting to drop the connect lines. Covered are connection attributes, errors, prepare
 * on second use, fetching, host transaction statements and the statement timeout.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/OdbcRecorder.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

using testsupport::OdbcRecorder;

// True when part occurs anywhere in text.
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MsConnections : public ::testing::Test {
 protected:
  // The recorder is one shared instance for the process, so Reset keeps one test's setup and log
  // from reaching the next.
  void SetUp() override {
    recorder_.Reset();
  }

  // Settings only, no connect, so cases can change them before Connect.
  static std::unique_ptr<Connection> Configure() {
    auto c = std::make_unique<Connection>();
    c->ProviderName = "SQL Server";
    c->Server = "db.example";
    c->Database = "orders";
    c->Username = "sa";
    c->Password = "pass";
    return c;
  }

  static std::unique_ptr<Connection> Connect() {
    auto c = Configure();
    c->Connect();
    return c;
  }

  static void Exec(Connection& c, const std::string& sql) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.Execute();
  }

  // stream selects forward-only reading; q is returned so a field can be read in one expression.
  static Query& Open(Query& q, Connection& c, const std::string& sql, bool stream = false) {
    q.SetConnection(&c);
    q.SetUniDirectional(stream);
    q.SetSQL(sql);
    q.Open();
    return q;
  }

  OdbcRecorder& recorder_ = OdbcRecorder::Instance();
};

// The settings as FreeTDS's connection attributes, one case a row.
TEST_F(MsConnections, SettingsBecomeFreeTdsAttributes) {
  struct Case {
    std::function<void(Connection&)> set;
    const char* attributes;  // after DRIVER={FreeTDS};
  };
  // "host,port" splits into SERVER and PORT, and an explicit Port adds PORT too. A password with ;
  // or } is wrapped in braces with } doubled: p;w}d becomes {p;w}}d}. Windows authentication
  // replaces UID and PWD with Trusted_Connection, auServer and prMSOLEDB change nothing, and
  // Charset utf8 gives UTF-8 instead of CP1251.
  const Case cases[] = {
      {[](Connection&) {}, "SERVER=db.example;DATABASE=orders;UID=sa;PWD=pass;ClientCharset=CP1251;"},
      {[](Connection& c) { c.Server = "db.example,1444"; },
       "SERVER=db.example;PORT=1444;DATABASE=orders;UID=sa;PWD=pass;ClientCharset=CP1251;"},
      {[](Connection& c) { c.Port = 1500; },
       "SERVER=db.example;PORT=1500;DATABASE=orders;UID=sa;PWD=pass;ClientCharset=CP1251;"},
      {[](Connection& c) { c.Password = "p;w}d"; },
       "SERVER=db.example;DATABASE=orders;UID=sa;PWD={p;w}}d};ClientCharset=CP1251;"},
      {[](Connection& c) { c.SetOption("Authentication", "auWindows"); },
       "SERVER=db.example;DATABASE=orders;Trusted_Connection=Yes;ClientCharset=CP1251;"},
      {[](Connection& c) { c.SetOption("Authentication", "auServer"); },
       "SERVER=db.example;DATABASE=orders;UID=sa;PWD=pass;ClientCharset=CP1251;"},
      {[](Connection& c) { c.SetOption("Provider", "prMSOLEDB"); },
       "SERVER=db.example;DATABASE=orders;UID=sa;PWD=pass;ClientCharset=CP1251;"},
      {[](Connection& c) { c.SetOption("Charset", "utf8"); },
       "SERVER=db.example;DATABASE=orders;UID=sa;PWD=pass;ClientCharset=UTF-8;"},
  };
  for (const Case& k : cases) {
    auto c = Configure();
    c->ConnectTimeout = 7;
    k.set(*c);
    c->Connect();
    const std::string log = recorder_.TakeLog();
    // The trailing newline ensures the whole attribute string matches, not just a prefix of a
    // longer one.
    EXPECT_TRUE(Holds(log, std::string("connect DRIVER={FreeTDS};") + k.attributes + "\n")) << log;
    EXPECT_TRUE(Holds(log, "attr 103 = 7\n")) << log;  // login timeout
    EXPECT_TRUE(Holds(log, "attr 102 = 1\n")) << log;  // autocommit on
  }
}

TEST_F(MsConnections, SettingsFreeTdsCannotExpressFailClearly) {
  const std::pair<const char*, const char*> cases[] = {{"Authentication", "auActiveDirectoryPassword"},
                                                       {"Provider", "prCompact"}};
  // Options FreeTDS cannot express fail before any connect reaches the driver; the message names
  // the database and server but not the password.
  for (const auto& [option, value] : cases) {
    auto c = Configure();
    c->SetOption(option, value);
    try {
      c->Connect();
      ADD_FAILURE() << value;
    } catch (const Error& e) {
      EXPECT_TRUE(Holds(e.what(), "SQL Server database 'orders' on db.example")) << e.what();
      EXPECT_FALSE(Holds(e.what(), "pass")) << e.what();
    }
    EXPECT_FALSE(Holds(recorder_.TakeLog(), "connect ")) << value;
  }
}

TEST_F(MsConnections, RefusedLoginCarriesTheDriversStateAndMessage) {
  // The error keeps the SQLSTATE and message handed to Refuse, leaves out the password, and the
  // connection stays disconnected.
  recorder_.Refuse("28000", "Login failed for user 'sa'.");
  auto c = Configure();
  try {
    c->Connect();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlState(), "28000");
    EXPECT_EQ(e.nativeCode(), 18456);
    EXPECT_TRUE(Holds(e.what(), "Login failed for user 'sa'.")) << e.what();
    EXPECT_FALSE(Holds(e.what(), "pass")) << e.what();
  }
  EXPECT_FALSE(c->Connected());
}

// A statement runs directly the first time, is prepared and kept the
// second, and runs prepared from then on, its parameters bound each time.
TEST_F(MsConnections, StatementsArePreparedOnSecondUseAndRunWithBoundParameters) {
  auto c = Connect();
  recorder_.TakeLog();
  for (int k = 1; k <= 3; ++k) {
    Query q;
    q.SetConnection(c.get());
    q.SetSQL("update t set a = :a where b = :b");
    q.GetParams().Items(0).SetAsInteger(k);
    q.GetParams().Items(1).SetAsString("x'y");
    q.Execute();
  }
  // First use runs the text with ? markers directly, second prepares and then executes, third
  // reuses the kept handle; values are bound each time, so 'x'y' is logged as given.
  EXPECT_EQ(recorder_.TakeLog(),
            "execute update t set a = ? where b = ?\n  param 1 = 1\n  param 2 = 'x'y'\n"
            "prepare update t set a = ? where b = ?\n"
            "execute update t set a = ? where b = ?\n  param 1 = 2\n  param 2 = 'x'y'\n"
            "execute update t set a = ? where b = ?\n  param 1 = 3\n  param 2 = 'x'y'\n");
  EXPECT_EQ(c->PreparedCount(), 1u);
}

// The recording driver fetches one row at a time and hands long values out
// in pieces; a stream half read is read ahead when another statement runs,
// since the connection runs one statement at a time.
TEST_F(MsConnections, RowsOneByOneLongValuesAndOneStatementAtATime) {
  const std::string longText(100000, 'z');
  // Header of NAME:type pairs separated by tabs, then one line a row; row 7 carries the
  // 100000-character value.
  std::string table = "ID:int\tNOTE:text";
  for (int k = 1; k <= 50; ++k) table += "\n" + std::to_string(k) + "\t" + (k == 7 ? longText : "n");
  recorder_.Answer("select ID, NOTE from T", table);
  auto c = Connect();
  Query whole;
  Open(whole, *c, "select ID, NOTE from T");
  EXPECT_EQ(whole.RecordCount(), 50);
  // On the buffered result, row 7's long value comes back whole after jumping to it.
  whole.SetRecNo(7);
  EXPECT_EQ(whole.GetField(1).AsString(), longText);

  Query stream;
  stream.FetchRows = 10;
  Open(stream, *c, "select ID, NOTE from T", true);
  // Six Next calls from row 1 leave the stream on row 7, the long one.
  for (int k = 0; k < 6; ++k) stream.Next();
  recorder_.Answer("select 1", "X:int\n1");
  Query other;
  // Running another statement makes the driver read the rest of the half-read stream ahead, since
  // the connection runs one statement at a time.
  EXPECT_EQ(Open(other, *c, "select 1").GetField(0).AsInteger(), 1);
  EXPECT_LE(stream.BufferedRows(), 10u);  // the rest waits in the spill
  EXPECT_EQ(stream.GetField(1).AsString(), longText);
  int64_t sum = 0;
  for (; !stream.Eof(); stream.Next()) sum += stream.GetField(0).AsInteger();
  // The loop starts at row 7, so the sum is 1 to 50 minus 1 to 6: 1275 - 21 = 1254.
  EXPECT_EQ(sum, 1275 - 21);
}

TEST_F(MsConnections, ServerErrorsAndLostLinks) {
  // An answer starting with ! makes that statement fail with the given SQLSTATE and message.
  recorder_.Answer("select * from NOPE", "!42S02 Invalid object name 'NOPE'.");
  auto c = Connect();
  Query q;
  try {
    Open(q, *c, "select * from NOPE");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlState(), "42S02");
    EXPECT_TRUE(Holds(e.what(), "Invalid object name 'NOPE'. [SQLSTATE 42S02]")) << e.what();
    EXPECT_FALSE(e.connectionLost());
  }
  // A server error leaves the link alive.
  EXPECT_TRUE(c->CheckAlive());

  // After Kill, CheckAlive notices the broken link and marks the connection disconnected; the
  // statement after reconnecting still fails with 08S01, counted as lost, and leaves it
  // disconnected again.
  recorder_.Kill();
  EXPECT_FALSE(c->CheckAlive());
  EXPECT_FALSE(c->Connected());
  c->Connect();
  try {
    Query lost;
    Open(lost, *c, "select 1");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.sqlState(), "08S01");
    EXPECT_TRUE(e.connectionLost());
    EXPECT_TRUE(Holds(e.what(), "SQL Server database 'orders' on db.example")) << e.what();
  }
  EXPECT_FALSE(c->Connected());
}

// The host's transaction statements as T-SQL writes them: a plain begin
// switches FreeTDS to manual commit (attribute 102 is autocommit) and a
// plain commit or rollback ends it with SQLEndTran, savepoints inside run
// as written; a named transaction goes to the server as written and is
// followed until it ends; a BEGIN ... END block is no transaction.
TEST_F(MsConnections, HostTransactionsRunOnManualCommitOrAsWritten) {
  struct Case {
    std::vector<std::string> statements;
    const char* log;
    bool open;  // InTransaction afterwards
  };
  // A plain begin turns autocommit off and is not sent; a plain commit or rollback logs the
  // end-of-transaction call and turns autocommit back on, even after a leading comment. Named
  // transactions, savepoints and try blocks are sent as written; a commit with none open goes to
  // the server.
  const Case cases[] = {
      {{"begin transaction", "update t set a = 1"}, "attr 102 = 0\nexecute update t set a = 1\n", true},
      {{"BEGIN TRAN;", "update t set a = 1", "commit transaction"},
       "attr 102 = 0\nexecute update t set a = 1\ncommit\nattr 102 = 1\n", false},
      {{"begin tran", "save transaction s", "rollback transaction s", "/* done */ rollback"},
       "attr 102 = 0\nexecute save transaction s\nexecute rollback transaction s\nrollback\nattr 102 = 1\n", false},
      {{"begin tran t1", "update t set a = 1"}, "execute begin tran t1\nexecute update t set a = 1\n", true},
      {{"begin tran t1", "commit tran t1"}, "execute begin tran t1\nexecute commit tran t1\n", false},
      {{"begin try select 1 end try begin catch select 2 end catch"},
       "execute begin try select 1 end try begin catch select 2 end catch\n", false},
      {{"commit"}, "execute commit\n", false},  // none open: the server's to answer
  };
  for (const Case& k : cases) {
    auto c = Connect();
    // Drops the connect lines so the log holds only the statements' calls.
    recorder_.TakeLog();
    for (const std::string& sql : k.statements) Exec(*c, sql);
    EXPECT_EQ(recorder_.TakeLog(), k.log) << k.statements.front();
    EXPECT_EQ(c->InTransaction(), k.open) << k.statements.front();
  }
}

// What the pool does with a borrower's open transaction, in either form.
TEST_F(MsConnections, RollbackEndsEitherFormOfTransaction) {
  // A plain begin is rolled back through the end-of-transaction call with autocommit restored; a
  // named one by sending rollback as a statement.
  const std::pair<const char*, const char*> cases[] = {{"begin transaction", "rollback\nattr 102 = 1\n"},
                                                       {"begin tran t1", "execute rollback\n"}};
  for (const auto& [begin, log] : cases) {
    auto c = Connect();
    Exec(*c, begin);
    recorder_.TakeLog();
    c->Rollback();
    EXPECT_EQ(recorder_.TakeLog(), log) << begin;
    EXPECT_FALSE(c->InTransaction()) << begin;
  }
}

// The statement timeout reaches FreeTDS on every statement handle, kept
// prepared ones too; without one nothing is set.
TEST_F(MsConnections, TheStatementTimeoutIsSetOnEveryStatement) {
  for (const int timeout : {0, 30}) {
    auto c = Configure();
    c->StatementTimeout = timeout;
    c->Connect();
    recorder_.TakeLog();
    for (int k = 0; k < 3; ++k) Exec(*c, "update t set a = 1");
    // With 30, statement attribute 0 is set on the handle of the direct run and again on the
    // handle prepared on second use; the third run reuses that kept handle without setting it
    // again, and 0 sets nothing.
    const std::string expected = timeout ? "stmt attr 0 = 30\nexecute update t set a = 1\n"
                                           "stmt attr 0 = 30\nprepare update t set a = 1\n"
                                           "execute update t set a = 1\nexecute update t set a = 1\n"
                                         : "execute update t set a = 1\nprepare update t set a = 1\n"
                                           "execute update t set a = 1\nexecute update t set a = 1\n";
    EXPECT_EQ(recorder_.TakeLog(), expected);
  }
}

}  // namespace
}  // namespace velkor::dac::test
