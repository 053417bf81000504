/*
 * Exercises the generic session over ODBC against the PostgreSQL data source named by
 * VELKOR_ODBC_PG_DSN. The fixture builds the factory from parameter text in which only the DSN is
 * valid, opens one session, and TearDown drops the session and closes the factory. The tests check
 * which account and database the connection lands on, that catalogue and key calls return fixed
 * answers without opening a connection, and that statements and drops reach the data source.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "../PgSessionFixture.h"
#include "factory/TODBCDatabaseFactory.h"
#include "support/OdbcTestServer.h"

namespace velkor::testing_pg {
namespace {

// An ODBC factory on the PostgreSQL data source whose parameter text also
// names an account that does not exist: the data source's own account must
// be the one that logs in.
class OdbcDialect : public ::testing::Test {
 protected:
  static constexpr int32_t kUser = 9;

  void SetUp() override {
    // Server carries the DSN; the DataBase, UserName and Password given here must not reach the
    // connection, as the first test checks against the VELKOR_PG_* values.
    const std::string params = "Provider=ODBC\r\nServer=" + testsupport::OdbcEnv("VELKOR_ODBC_PG_DSN") +
                               "\r\nDataBase=nothing\r\nUserName=nobody\r\nPassword=wrong-secret\r\nSQLLOG=NO\r\n";
    TText text;
    text.Add(std::string_view(params));
    ITextList list = TTextList::CreateInterfaced();
    list->SetText(text);
    static constexpr TFactoryClasses kClasses{&TSqlDatabase::Create, &TPoolQuery::CreatePlain};
    factory_ = ComPtr<TODBCDatabaseFactory>(new TODBCDatabaseFactory(&Registry(), list, kClasses));
    factory_->PrepareDatabase();
    ISqlDatabase* session = nullptr;
    ASSERT_EQ(factory_->CreateSession(&session, kUser), S_OK);
    db_ = ComPtr<ISqlDatabase>::Adopt(session);
  }

  void TearDown() override {
    db_.reset();
    if (factory_) factory_->Close();
  }

  // Returns the first field of the first row as text, or a marker string when no row or field
  // comes back.
  std::string Scalar(const std::string& sql) {
    ISqlQuery* raw = nullptr;
    EXPECT_EQ(db_->ExecQuery(sql.c_str(), 0, &raw), S_OK) << sql;
    ComPtr<ISqlQuery> q = ComPtr<ISqlQuery>::Adopt(raw);
    if (!q || q->GetRecordCount() == 0) return "<no row>";
    IVariant* v = nullptr;
    if (q->GetFieldValue(0, &v) != S_OK) return "<no field>";
    ComPtr<IVariant> value = ComPtr<IVariant>::Adopt(v);
    return TextOf(v);
  }

  ComPtr<TODBCDatabaseFactory> factory_;
  ComPtr<ISqlDatabase> db_;
};

TEST_F(OdbcDialect, OnlyTheDataSourceIsSetOnTheConnection) {
  EXPECT_EQ(Scalar("select current_user"), testsupport::PgEnv("VELKOR_PG_USER"));
  EXPECT_EQ(Scalar("select current_database()"), testsupport::PgEnv("VELKOR_PG_DATABASE"));
}

TEST_F(OdbcDialect, CatalogueAndKeysAnswerFixedValuesWithoutTheDatabase) {
  for (int32_t kind = 0; kind <= 4; ++kind) {
    int32_t exists = 5;
    // For each kind from 0 to 4, a name that does not exist still answers -1.
    EXPECT_EQ(db_->ObjectExists(kind, "no_such_object.no_column", 0, &exists), S_OK);
    EXPECT_EQ(exists, -1) << kind;
  }
  int32_t created = 5;
  // S_FALSE, and created keeps its 5.
  EXPECT_EQ(db_->CreateGenerator("orders", 0, &created), S_FALSE);
  EXPECT_EQ(created, 5);
  for (int32_t delta : {0, 1, 10}) {
    IVariant* key = nullptr;
    // Every delta yields key 0.
    ASSERT_EQ(db_->GenerateKey("orders", 0, delta, &key), S_OK);
    int32_t k = -1;
    EXPECT_EQ(key->GetInteger(&k), S_OK);
    EXPECT_EQ(k, 0);
    key->Release();
  }
  IVariant* list = nullptr;
  EXPECT_EQ(db_->GetObjectList(0, &list), E_FAIL);
  EXPECT_EQ(db_->SetGeneratorValue("orders", 0, NumberValue<int32_t>(5, 2).get()), E_FAIL);
  IVariant* type = nullptr;
  ASSERT_EQ(db_->GetFieldTypeSQL(12, 0, &type), S_OK);
  EXPECT_EQ(TextOf(type), "blob segment size 4096");
  type->Release();
  IVariant* report = nullptr;  // nothing above needed a connection
  ASSERT_EQ(factory_->GetConnectionInfo(&report), S_OK);
  // The report shows no connections, so none of the calls above opened one.
  EXPECT_EQ(TextOf(report), "==================\r\nConnection count: 0");
  report->Release();
}

// Statements run as on any session; a column goes with the base clause.
TEST_F(OdbcDialect, StatementsAndDropsRunOnTheDataSource) {
  // The process id in the table name keeps runs on the same server apart.
  const std::string table = "odbc_dialect_" + std::to_string(getpid());
  Scalar("select 1");  // the pool's connection
  ISqlQuery* q = nullptr;
  ASSERT_EQ(db_->ExecQuery(("create table " + table + " (a int, c int)").c_str(), 0, &q), S_OK);
  q->Release();
  // Kind 2 with table.column drops column c, so the count below finds one column left.
  EXPECT_EQ(db_->DropObject(2, (table + ".c").c_str(), 0, 0), S_OK);
  EXPECT_EQ(Scalar("select count(*) from information_schema.columns where table_name = '" + table + "'"), "1");
  // Kind 0 with the bare name drops the whole table.
  EXPECT_EQ(db_->DropObject(0, table.c_str(), 0, 0), S_OK);
  EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_name = '" + table + "'"), "0");
}

}  // namespace
}  // namespace velkor::testing_pg
