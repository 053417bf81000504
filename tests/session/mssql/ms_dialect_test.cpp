/*
 * Drives the SQL Server session with no server behind it: the shared OdbcRecorder returns rows
 * scripted through Answer and logs each statement run and each connect string. The fixture builds
 * a factory from fixed parameters and opens a session. Each test scripts its answers, calls the
 * session, and then checks the statements through Ran, which empties the log as it reads it.
 * MsOptions makes its own factories to see how the Authentication and MSProvider options reach the
 * pooled connection, and when COM is initialised on the thread that borrows one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../PgSessionFixture.h"
#include "factory/TMSDatabaseFactory.h"
#include "platform/Platform.h"
#include "session/TMSDatabase.h"
#include "support/OdbcRecorder.h"

namespace velkor::testing_pg {
namespace {

using testsupport::OdbcRecorder;

// A SQL Server factory with its COM flag in view.
class MsProbe final : public TMSDatabaseFactory {
 public:
  using TMSDatabaseFactory::TMSDatabaseFactory;
  using TSqlDatabaseFactory::FUseOle;
};

// The base parameters for every factory in this file; MakeMsFactory appends any extra option lines
// after them.
constexpr const char* kParams = "Provider=SQL Server\r\nServer=db.example\r\nDataBase=orders\r\nUserName=sa\r\n"
                                "Password=pass\r\nSQLLOG=NO\r\n";

// The same steps as MakeFactory in the fixture header, but with the SQL Server session class, and
// typed as MsProbe so tests can read FUseOle.
ComPtr<MsProbe> MakeMsFactory(const std::string& extra = {}) {
  TText text;
  text.Add(std::string_view(kParams + extra));
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(text);
  static constexpr TFactoryClasses kClasses{&TMSDatabase::Create, &TPoolQuery::CreatePlain};
  return ComPtr<MsProbe>(new MsProbe(&Registry(), list, kClasses));
}

// The statements the recorder ran, from its log.
std::vector<std::string> Executed(const std::string& log) {
  // Keeps only the log lines that begin "execute " and strips those 8 characters; connect lines
  // and any other entries are dropped.
  std::vector<std::string> statements;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("execute ")) statements.push_back(line.substr(8));
  }
  return statements;
}

class MsDialect : public ::testing::Test {
 protected:
  static constexpr int32_t kUser = 7;

  void SetUp() override {
    // The recorder is one process-wide instance, so answers and log lines left by an earlier test
    // are cleared before this one starts.
    recorder_.Reset();
    factory_ = MakeMsFactory();
    ISqlDatabase* session = nullptr;
    ASSERT_EQ(factory_->CreateSession(&session, kUser), S_OK);
    db_ = ComPtr<ISqlDatabase>::Adopt(session);
  }

  // TakeLog empties the log, so each call reports only what ran since the last one.
  std::vector<std::string> Ran() { return Executed(recorder_.TakeLog()); }

  // A reference to the shared recorder, bound when the fixture is built.
  OdbcRecorder& recorder_ = OdbcRecorder::Instance();
  ComPtr<MsProbe> factory_;
  ComPtr<ISqlDatabase> db_;
};

// Every catalogue question as the statement it runs and the answer it
// gives; names reach the literals upper-cased, their quotes doubled.
TEST_F(MsDialect, CatalogueStatementsAndAnswers) {
  // kind picks the catalogue question; exists is the answer ObjectExists must give, -1 when found
  // and 0 otherwise.
  struct Case {
    int32_t kind;
    const char* name;
    const char* statement;  // null: none runs
    const char* answer;     // the recorder's rows
    int32_t exists;
  };
  // For "o'brien" the literal becomes 'O''BRIEN', and the answer holds only the header row, so
  // exists is 0. Kind 2 without a dot, and kinds 3 and 4, run nothing and answer 0.
  const Case cases[] = {
      {0, "orders", "select NAME from sysobjects where NAME = 'ORDERS' AND xtype = 'U'", "NAME\nORDERS", -1},
      {0, "o'brien", "select NAME from sysobjects where NAME = 'O''BRIEN' AND xtype = 'U'", "NAME", 0},
      {1, "ix_Orders", "select NAME from SYSINDEXES where NAME = 'IX_ORDERS'", "NAME\nIX_ORDERS", -1},
      {2, "orders.note",
       "select name from syscolumns where (name = 'NOTE') and (id in (Select ID From sysobjects Where "
       "(name = 'ORDERS') and (xtype = 'U')))",
       "name\nNOTE", -1},
      {2, "orders", nullptr, nullptr, 0},
      {3, "orders", nullptr, nullptr, 0},
      {4, "seq_orders", nullptr, nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.statement) recorder_.Answer(k.statement, k.answer);
    // Starting from 5 shows that exists is written on every path, including those that run no
    // statement.
    int32_t exists = 5;
    EXPECT_EQ(db_->ObjectExists(k.kind, k.name, 0, &exists), S_OK);
    EXPECT_EQ(exists, k.exists);
    EXPECT_EQ(Ran(), k.statement ? std::vector<std::string>{k.statement} : std::vector<std::string>{});
  }
}

// Keys: the sequence is made once, drawn in order whatever the delta, and
// restarted so that the next key is the value given plus one.
TEST_F(MsDialect, KeysAreDrawnInSequence) {
  // The two answers for the same statement are used in order: the first check finds no sequence,
  // the second finds one.
  const std::string exists = "select sys.sequences.name from sys.sequences where name = 'seq_ORDERS'";
  recorder_.Answer(exists, "name");
  recorder_.Answer(exists, "name\nseq_ORDERS");
  int32_t created = 5;
  EXPECT_EQ(db_->CreateGenerator("orders", 0, &created), S_OK);
  EXPECT_EQ(created, -1);
  // The existence check is followed by "start with 101", so the first key drawn is 101.
  EXPECT_EQ(Ran(), (std::vector<std::string>{exists, "create sequence seq_ORDERS start with 101"}));
  EXPECT_EQ(db_->CreateGenerator("orders", 0, &created), S_OK);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(Ran(), std::vector<std::string>{exists});

  // Returns the drawn integer, or -1 when no value came back, and releases the value itself.
  const auto key = [&](int32_t delta) {
    IVariant* value = nullptr;
    EXPECT_EQ(db_->GenerateKey("ORDERS", 0, delta, &value), S_OK);
    int32_t k = -1;
    if (value) value->GetInteger(&k);
    if (value) value->Release();
    return k;
  };
  // Deltas of 1, 0 and 10 each draw the next number in turn (101, 102, 103), all with the same
  // NEXT VALUE statement.
  EXPECT_EQ(key(1), 101);
  EXPECT_EQ(key(0), 102);
  EXPECT_EQ(key(10), 103);
  EXPECT_EQ(Ran(), std::vector<std::string>(3, "SELECT NEXT VALUE FOR seq_ORDERS"));

  // Setting 500 restarts the sequence at 501, which is the next key drawn.
  EXPECT_EQ(db_->SetGeneratorValue("ORDERS", 0, NumberValue<int32_t>(500, 2).get()), S_OK);
  EXPECT_EQ(Ran(), std::vector<std::string>{"alter sequence seq_ORDERS restart with 501"});
  EXPECT_EQ(key(1), 501);

  IVariant* none = nullptr;
  EXPECT_EQ(db_->GenerateKey("MISSING", 0, 1, &none), E_FAIL);  // the server has no such sequence
  // A missing value fails the call.
  EXPECT_EQ(db_->SetGeneratorValue("ORDERS", 0, nullptr), E_FAIL);
}

// Names written unquoted into a statement must be plain identifiers: one
// with a quote fails the operation before anything runs.
TEST_F(MsDialect, NamesThatCannotBeIdentifiersFail) {
  // Only the existence check is scripted. CreateGenerator runs it with the quote doubled and then
  // refuses to create, leaving created at 5; the single logged statement shows that GenerateKey
  // and SetGeneratorValue ran nothing.
  recorder_.Answer("select sys.sequences.name from sys.sequences where name = 'seq_O''X'", "name");
  int32_t created = 5;
  EXPECT_EQ(db_->CreateGenerator("o'x", 0, &created), E_FAIL);
  EXPECT_EQ(created, 5);
  IVariant* key = nullptr;
  EXPECT_EQ(db_->GenerateKey("o'x", 0, 1, &key), E_FAIL);
  EXPECT_EQ(db_->SetGeneratorValue("o'x", 0, NumberValue<int32_t>(1, 2).get()), E_FAIL);
  EXPECT_EQ(Ran(), std::vector<std::string>{"select sys.sequences.name from sys.sequences where name = 'seq_O''X'"});
  // Blanks or a schema would be quoted elsewhere, but not after a prefix.
  for (const char* name : {"o x", "dbo.o"}) {
    EXPECT_EQ(db_->GenerateKey(name, 0, 1, &key), E_FAIL) << name;
    EXPECT_EQ(db_->SetGeneratorValue(name, 0, NumberValue<int32_t>(1, 2).get()), E_FAIL) << name;
  }
  // An empty log shows that neither a blank nor a dot in the name let any statement run.
  EXPECT_TRUE(Ran().empty());
}

TEST_F(MsDialect, TablesListDropsAndColumnTypes) {
  // The answer holds the same table name in two cases.
  recorder_.Answer("select NAME from SYSOBJECTS where xtype ='U'", "NAME\nORDERS\nGEN_KEYS\ngen_keys\nCUSTOMERS");
  IVariant* list = nullptr;
  ASSERT_EQ(db_->GetObjectList(0, &list), S_OK);
  // Of the four rows, upper-case GEN_KEYS is left out, while ORDERS, gen_keys and CUSTOMERS are
  // joined with commas.
  EXPECT_EQ(TextOf(list), "ORDERS,gen_keys,CUSTOMERS");
  list->Release();
  list = nullptr;
  // Kind 1 has no list: the call fails and leaves list null.
  EXPECT_EQ(db_->GetObjectList(1, &list), E_FAIL);
  EXPECT_EQ(list, nullptr);

  // A column drop needs table.column; kind 2 with a bare table name fails, and only the valid drop
  // appears in the log as an alter table.
  EXPECT_EQ(db_->DropObject(2, "ORDERS.NOTE", 0, 0), S_OK);
  EXPECT_EQ(db_->DropObject(2, "ORDERS", 0, 0), E_FAIL);
  IVariant* clause = nullptr;
  ASSERT_EQ(db_->GetDropColumnClause("NOTE", 0, &clause), S_OK);
  EXPECT_EQ(TextOf(clause), "drop column NOTE");
  clause->Release();
  EXPECT_EQ(Ran(), (std::vector<std::string>{"select NAME from SYSOBJECTS where xtype ='U'",
                                             "alter table ORDERS drop column NOTE"}));

  // Maps (type code, size) to the column type text. Code 2 alone gives "int" without NULL, and the
  // {2, 60} case shows that its size is ignored.
  const std::pair<std::pair<int32_t, int32_t>, const char*> types[] = {
      {{1, 0}, "smallint NULL"},   {{2, 0}, "int"},           {{3, 0}, "int NULL"},
      {{4, 0}, "bigint NULL"},     {{5, 0}, "bigint NULL"},   {{6, 0}, "float(53) NULL"},
      {{10, 60}, "VarChar(60) NULL"}, {{12, 0}, "image NULL"}, {{14, 0}, "datetime NULL"},
      {{15, 0}, "datetime NULL"},  {{16, 0}, "datetime NULL"}, {{17, 0}, "int NULL"},
      {{2, 60}, "int"},
  };
  for (const auto& [code, text] : types) {
    IVariant* value = nullptr;
    ASSERT_EQ(db_->GetFieldTypeSQL(code.first, code.second, &value), S_OK);
    EXPECT_EQ(TextOf(value), text) << code.first << " " << code.second;
    value->Release();
  }
}

// "Authentication" and "MSProvider" as connection options, and what the
// provider means for COM on the borrowing thread.
TEST(MsOptions, PrefixedOptionsAndTheComDecision) {
  // attributes is the credential part that must follow the server and database in the logged
  // connect string.
  struct Case {
    const char* params;
    const char* authentication;  // option values set on the connection
    const char* provider;
    bool useOle;
    const char* attributes;  // part of the connection string FreeTDS gets
  };
  const Case cases[] = {
      {"", "", "", true, "UID=sa;PWD=pass;"},
      {"Authentication=Windows\r\n", "auWindows", "", true, "Trusted_Connection=Yes;"},
      {"Authentication=auServer\r\n", "auServer", "", true, "UID=sa;PWD=pass;"},
      {"MSProvider=MSOLEDB\r\n", "", "prMSOLEDB", true, "UID=sa;PWD=pass;"},
      {"MSProvider=prAuto\r\n", "", "prAuto", true, "UID=sa;PWD=pass;"},
      {"MSProvider=msoledb\r\n", "", "prmsoledb", true, "UID=sa;PWD=pass;"},
      {"MSProvider=Direct\r\n", "", "prDirect", false, "UID=sa;PWD=pass;"},
  };
  OdbcRecorder& recorder = OdbcRecorder::Instance();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.params);
    recorder.Reset();
    ComPtr<MsProbe> factory = MakeMsFactory(k.params);
    // FUseOle starts true in every case, before any connection exists.
    EXPECT_TRUE(factory->FUseOle);
    dac::Connection* connection = factory->GetPoolConnection();
    EXPECT_EQ(connection->Option("Authentication"), k.authentication);
    EXPECT_EQ(connection->Option("Provider"), k.provider);
    EXPECT_EQ(factory->FUseOle, k.useOle);
    // The first borrowed connection initialises COM once, and releasing it brings the count back
    // to 0.
    EXPECT_EQ(platform::ComInitCount(), 1);  // the first connection was set up with COM
    factory->ReleaseConnection(connection);
    EXPECT_EQ(platform::ComInitCount(), 0);
    // A second borrow initialises COM again only while FUseOle is still true; after
    // MSProvider=Direct the count stays 0.
    connection = factory->GetPoolConnection();
    EXPECT_EQ(platform::ComInitCount(), k.useOle ? 1 : 0);
    factory->ReleaseConnection(connection);
    EXPECT_EQ(platform::ComInitCount(), 0);
    const std::string log = recorder.TakeLog();
    // The driver is always FreeTDS; Windows authentication replaces UID and PWD with
    // Trusted_Connection=Yes.
    EXPECT_NE(log.find("connect DRIVER={FreeTDS};SERVER=db.example;DATABASE=orders;" + std::string(k.attributes)),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace velkor::testing_pg
