// The DBF factory: connections with the fixed settings, and the schema and
// key hooks' fixed answers, which never touch the folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "factory/FactoryTestSupport.h"
#include "factory/TDBFDatabaseFactory.h"
#include "support/TempDir.h"

namespace velkor::test {
namespace {

// Each test gets a fresh registry and a temporary directory; the directory serves as the DBF
// database folder.
class DbfFactory : public ::testing::Test {
 protected:
  ComPtr<TSqlDatabaseFactory> Make(const std::string& params) {
    return TDBFDatabaseFactory::Create(&registry_, ParamList(params), kTestClasses);
  }

  FakeRegistry registry_;
  testsupport::TempDir dir_;
};

TEST_F(DbfFactory, ConnectionsOpenTheFolderWithTheFixedSettingsOnly) {
  const std::string folder = dir_.Path();
  struct Case {
    std::string params;
    const char* server;
    const char* database;
  };
  // The second case has no DataBase key: the folder given as Server becomes the server name and
  // the database stays empty. In both cases Direct, DBFFormat, user name and password are forced,
  // whatever the parameters say.
  const Case cases[] = {
      {"DataBase=" + folder + "\nServer=host\nUserName=u\nPassword=secret\nDirect=False\nDBFFormat=dfVisualFoxPro",
       "host", folder.c_str()},
      {"Server=" + folder, folder.c_str(), ""},  // an empty database name: the folder is the server name
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.params);
    const ComPtr<TSqlDatabaseFactory> f = Make(k.params);
    // SetupConnection hands back an already open connection, as the Connected check shows.
    const std::unique_ptr<TPoolConnection> c = f->SetupConnection();
    EXPECT_EQ(c->ProviderName, "DBF");
    EXPECT_EQ(c->Server, k.server);
    EXPECT_EQ(c->Database, k.database);
    EXPECT_EQ(c->Option("Direct"), "True");
    EXPECT_EQ(c->Option("DBFFormat"), "dfFoxPro2");
    EXPECT_EQ(c->Username, "");
    EXPECT_EQ(c->Password, "");
    EXPECT_TRUE(c->Connected());
  }
  // Pooled queries run on the folder's tables.
  const ComPtr<TSqlDatabaseFactory> f = Make("DataBase=" + folder);
  f->PrepareDatabase();
  // Each statement takes its own pooled query; the table persists between them as t.dbf in the
  // folder.
  for (const char* sql : {"create table t (a integer)", "insert into t values (7)"}) {
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(1);
    q->SetSQL(sql);
    q->Execute();
  }
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(1);
  q->SetSQL("select a from t");
  q->Open();
  EXPECT_EQ(q->GetField(0).AsInteger(), 7);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("t.dbf")));
}

// A folder that does not exist: PrepareDatabase does not throw, ObjectExists says true for kinds
// 0..4, CreateGenerator leaves its count alone, and GenerateKey returns 0 for any delta.
TEST_F(DbfFactory, FixedAnswersNeverTouchTheFolder) {
  const std::string missing = dir_.File("missing");
  const ComPtr<TSqlDatabaseFactory> f = Make("DataBase=" + missing);
  f->PrepareDatabase();
  for (int32_t kind = 0; kind <= 4; ++kind) EXPECT_TRUE(f->ObjectExists("no_such_object", kind, 1));
  int32_t created = 5;
  EXPECT_FALSE(f->CreateGenerator("items", created, 1));
  EXPECT_EQ(created, 5);
  for (int32_t delta : {0, 1, -3}) EXPECT_EQ(f->GenerateKey("items", delta, 1), 0);
  struct TypeCase {
    int32_t code, size;
    const char* text;
  };
  // These texts match the base column types in the keys test table, so the DBF factory uses the
  // base mapping for these codes.
  for (const TypeCase& k : {TypeCase{12, 0, "blob segment size 4096"}, TypeCase{10, 40, "VarChar(40)"},
                            TypeCase{2, 0, "integer"}, TypeCase{6, 0, "double precision"}, TypeCase{16, 0, "date"}}) {
    TText text;
    f->GetFieldTypeSQL(k.code, k.size, text);
    EXPECT_EQ(text.View(), k.text) << k.code;
  }
  // Only opening a connection can fail, and it names the folder.
  try {
    f->SetupConnection();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velkor::test
