// The InterBase dialect end to end: a factory made by the set from a
// parameter text, its database preparation, and sessions whose answers are
// read back from the system tables; through the server and in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "entry/TSqlDatabaseSet.h"
#include "support/IbTestServer.h"
#include "velkor/ISqlDatabase.h"
#include "velkor/ISqlQuery.h"

namespace velkor {
namespace {

using testsupport::FbEnv;

std::string TextOf(IVariant* value) {
  int32_t size = 0;
  EXPECT_EQ(value->GetString(nullptr, &size, 0), S_OK);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  if (size > 0) {
    EXPECT_EQ(value->GetString(text.data(), &size, 0), S_OK);
  }
  text.resize(static_cast<size_t>(size));
  value->Release();
  return text;
}

enum class Target { Server, InProcess };

class IbSession : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/velkor-ibsession.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    if (GetParam() == Target::Server) std::filesystem::permissions(dir_, std::filesystem::perms::all);
    // In-process, a folder that does not exist yet: preparation makes it.
    // The server runs as its own user and needs a folder it may write.
    file_ = dir_ + (GetParam() == Target::Server ? "/db.fdb" : "/sub/db.fdb");
    set_ = ComPtr<TSqlDatabaseSet>(new TSqlDatabaseSet);
  }
  void TearDown() override {
    session_ = {};
    factory_ = {};
    set_ = {};
    std::filesystem::remove_all(dir_);
  }

  std::string Params(const std::string& database) const {
    const std::string server = GetParam() == Target::Server ? "Server=LocalHost\r\n" : "";
    return "Provider=Interbase\r\n" + server + "DataBase=" + database + "\r\nUserName=" + FbEnv("VELKOR_FB_USER") +
           "\r\nPassword=" + FbEnv("VELKOR_FB_PASSWORD") + "\r\nSQLLOG=NO\r\n";
  }

  ComPtr<ISqlDatabaseFactory> Factory(const std::string& params) {
    ISqlDatabaseFactory* factory = nullptr;
    IVariant* info = nullptr;
    const HRESULT status = set_->CreateFactory(params.c_str(), &factory, &info);
    const std::string text = info ? TextOf(info) : "";
    EXPECT_EQ(status, S_OK) << text;
    return ComPtr<ISqlDatabaseFactory>::Adopt(factory);
  }

  ComPtr<ISqlDatabase> Session(ISqlDatabaseFactory* factory) {
    ISqlDatabase* session = nullptr;
    EXPECT_EQ(factory->CreateSession(&session, 7), S_OK);
    return ComPtr<ISqlDatabase>::Adopt(session);
  }

  static void Exec(ISqlDatabase* s, const std::string& sql) {
    ISqlQuery* q = nullptr;
    ASSERT_EQ(s->ExecQuery(sql.c_str(), 0, &q), S_OK) << sql;
    q->Release();
  }
  static std::string Scalar(ISqlDatabase* s, const std::string& sql) {
    ISqlQuery* q = nullptr;
    EXPECT_EQ(s->ExecQuery(sql.c_str(), 0, &q), S_OK) << sql;
    if (!q) return {};
    IVariant* v = nullptr;
    EXPECT_EQ(q->GetFieldValue(0, &v), S_OK);
    const std::string text = v ? TextOf(v) : "";
    q->Release();
    return text;
  }
  static int32_t FieldCount(ISqlDatabase* s, const std::string& sql) {
    ISqlQuery* q = nullptr;
    EXPECT_EQ(s->ExecQuery(sql.c_str(), 0, &q), S_OK) << sql;
    if (!q) return -1;
    ISqlRecord* record = nullptr;
    EXPECT_EQ(q->GetRecord(&record), S_OK);
    const int32_t count = record ? record->GetFieldCount() : -1;
    if (record) record->Release();
    q->Release();
    return count;
  }
  static int32_t Key(ISqlDatabase* s, const char* name, int32_t delta) {
    IVariant* v = nullptr;
    EXPECT_EQ(s->GenerateKey(name, 0, delta, &v), S_OK);
    int32_t key = 0;
    if (v) {
      v->GetInteger(&key);
      v->Release();
    }
    return key;
  }
  static int32_t Exists(ISqlDatabase* s, int32_t kind, const char* name) {
    int32_t exists = 1;
    EXPECT_EQ(s->ObjectExists(kind, name, 0, &exists), S_OK) << name;
    return exists;
  }

  std::string dir_;
  std::string file_;
  ComPtr<TSqlDatabaseSet> set_;
  ComPtr<ISqlDatabaseFactory> factory_;
  ComPtr<ISqlDatabase> session_;
};

INSTANTIATE_TEST_SUITE_P(Targets, IbSession, ::testing::Values(Target::Server, Target::InProcess),
                         [](const auto& info) { return info.param == Target::Server ? "Server" : "InProcess"; });

// The file and its folder are made on first use, with page size 4096 and
// default character set WIN1251.
TEST_P(IbSession, PreparationCreatesTheDatabase) {
  factory_ = Factory(Params(file_));
  ASSERT_TRUE(factory_);
  session_ = Session(factory_.get());
  EXPECT_EQ(Scalar(session_.get(), "select mon$page_size from mon$database"), "4096");
  EXPECT_EQ(Scalar(session_.get(), "select trim(rdb$character_set_name) from rdb$database"), "WIN1251");
}

// Generators and keys as the system tables and the server answer them:
// 101, 101, 111; objects of every kind; the table list; column types.
TEST_P(IbSession, DialectAnswersComeFromTheSystemTables) {
  factory_ = Factory(Params(file_));
  ASSERT_TRUE(factory_);
  session_ = Session(factory_.get());
  ISqlDatabase* s = session_.get();
  int32_t created = 0;
  ASSERT_EQ(s->CreateGenerator("orders", 0, &created), S_OK);
  EXPECT_EQ(created, -1);
  EXPECT_EQ(Key(s, "orders", 1), 101);
  EXPECT_EQ(Key(s, "orders", 0), 101);
  EXPECT_EQ(Key(s, "orders", 10), 111);
  ASSERT_EQ(s->CreateGenerator("ORDERS", 0, &created), S_OK);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(Scalar(s, "select count(*) from rdb$generators where rdb$generator_name = 'GEN_ORDERS'"), "1");

  Exec(s, "drop procedure sp_dgn_orders");  // only the procedure is made again
  ASSERT_EQ(s->CreateGenerator("orders", 0, &created), S_OK);
  EXPECT_EQ(created, -1);
  EXPECT_EQ(Key(s, "orders", 1), 112);

  IVariant* value = nullptr;
  ASSERT_EQ(set_->CreateVariant(&value), S_OK);
  const int32_t five = 500;
  value->SetValue(&five, 2, 4, 0);
  EXPECT_EQ(s->SetGeneratorValue("orders", 0, value), S_OK);
  value->Release();
  EXPECT_EQ(Key(s, "orders", 1), 501);

  Exec(s, "create table orders (note varchar(10))");
  Exec(s, "create table b_table (x integer)");
  Exec(s, "create index orders_note on orders (note)");
  EXPECT_EQ(Exists(s, 0, "orders"), -1);
  EXPECT_EQ(Exists(s, 1, "orders_note"), -1);
  EXPECT_EQ(Exists(s, 2, "orders.note"), -1);
  EXPECT_EQ(Exists(s, 2, "orders.nothing"), 0);
  EXPECT_EQ(Exists(s, 2, "orders"), 0);
  EXPECT_EQ(Exists(s, 3, "sp_dgn_orders"), -1);
  EXPECT_EQ(Exists(s, 4, "gen_orders"), 0);
  EXPECT_EQ(Exists(s, 0, "o'rders"), 0);  // quotes stay inside the literal

  IVariant* list = nullptr;
  ASSERT_EQ(s->GetObjectList(0, &list), S_OK);
  EXPECT_EQ(TextOf(list), "B_TABLE,ORDERS");
  EXPECT_EQ(s->GetObjectList(1, &list), E_FAIL);

  IVariant* type = nullptr;
  ASSERT_EQ(s->GetFieldTypeSQL(16, 0, &type), S_OK);
  EXPECT_EQ(TextOf(type), "TIMESTAMP");
  ASSERT_EQ(s->GetFieldTypeSQL(14, 0, &type), S_OK);
  EXPECT_EQ(TextOf(type), "date");

  // Names that would change the statements are refused, not run.
  EXPECT_EQ(s->CreateGenerator("x; drop table orders", 0, &created), E_FAIL);
  EXPECT_EQ(Exists(s, 0, "orders"), -1);
}

// Two factories on one database see each other's committed rows; a schema
// change through either reaches the other's next statement, one it ran
// before included, and is not held up by what the other has prepared.
TEST_P(IbSession, TwoFactoriesShareOneDatabase) {
  factory_ = Factory(Params(file_));
  ASSERT_TRUE(factory_);
  const ComPtr<ISqlDatabaseFactory> second = Factory(Params(file_));
  ASSERT_TRUE(second);
  session_ = Session(factory_.get());
  const ComPtr<ISqlDatabase> other = Session(second.get());
  Exec(session_.get(), "create table shared_rows (x integer)");
  Exec(session_.get(), "insert into shared_rows values (1)");
  EXPECT_EQ(Scalar(other.get(), "select count(*) from shared_rows"), "1");
  Exec(other.get(), "insert into shared_rows values (2)");
  EXPECT_EQ(Scalar(session_.get(), "select sum(x) from shared_rows"), "3");

  EXPECT_EQ(FieldCount(other.get(), "select * from shared_rows"), 1);
  Exec(session_.get(), "alter table shared_rows add y integer");
  EXPECT_EQ(FieldCount(other.get(), "select * from shared_rows"), 2);
  Exec(other.get(), "insert into shared_rows values (3, 4)");
  EXPECT_EQ(Scalar(session_.get(), "select sum(y) from shared_rows"), "4");
  Exec(other.get(), "drop table shared_rows");
  EXPECT_EQ(Exists(session_.get(), 0, "shared_rows"), 0);
}

}  // namespace
}  // namespace velkor
