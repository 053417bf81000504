// Sessions: interfaces and constant answers, running statements, the
// catalogue operations of the PostgreSQL session checked against the
// server's catalogue, generators, and the error paths.
#include <set>
#include <sstream>

#include "PgSessionFixture.h"
#include "factory/ModuleState.h"
#include "factory/TPoolQuery.h"
#include "session/TSqlDatabase.h"

namespace velkor::testing_pg {
namespace {

// Splits a comma-separated list into a set, so tests compare names regardless of order; an empty
// list gives an empty set.
std::set<std::string> Split(const std::string& list) {
  std::set<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');) names.insert(name);
  return names;
}

using Session = PgSession;

TEST_F(Session, InterfacesAndConstantAnswers) {
  // All three interface ids yield db_ itself, each with an added reference that is released at
  // once.
  const GUID* answered[] = {&IID_IUnknown, &IID_ISqlDatabase, &IID_ISqlDatabase3};
  for (const GUID* id : answered) {
    void* out = nullptr;
    ASSERT_EQ(db_->QueryInterface(id, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(db_.get()));
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = nullptr;
  // A refused interface also sets the out pointer to null.
  EXPECT_NE(db_->QueryInterface(&IID_ISqlDatabase2, &out), S_OK);
  EXPECT_EQ(out, nullptr);

  // A static_cast reaches ISqlDatabase3, consistent with QueryInterface returning the same object
  // for that id.
  auto* db3 = static_cast<ISqlDatabase3*>(db_.get());
  EXPECT_EQ(db_->Supports(5), kTrue);
  EXPECT_EQ(db_->Supports(4), kFalse);
  EXPECT_EQ(db_->DatabaseReserved13(0), -1);
  EXPECT_EQ(db_->DatabaseReserved14(), -1);
  EXPECT_EQ(db_->DatabaseReserved15(), -1);
  EXPECT_EQ(db_->DatabaseReserved16(), 0);
  EXPECT_EQ(db3->DatabaseReserved17(0), 1);
  EXPECT_EQ(db3->ClearSQLLog(), S_OK);

  IVariant* clause = nullptr;
  // The clause keeps the column name's case.
  ASSERT_EQ(db_->GetDropColumnClause("NOTE", 0, &clause), S_OK);
  ComPtr<IVariant> c = ComPtr<IVariant>::Adopt(clause);
  EXPECT_EQ(TextOf(clause), "drop NOTE");
  EXPECT_EQ(c->GetDataType(), 10);
}

TEST_F(Session, CountsLiveSessions) {
  // Counting from the current value keeps the fixture's own session out of the check; creating a
  // session adds one and the final Release takes it back.
  int32_t before = LiveSessions.load();
  ISqlDatabase* second = nullptr;
  ASSERT_EQ(factory_->CreateSession(&second, 1), S_OK);
  EXPECT_EQ(LiveSessions.load(), before + 1);
  second->Release();
  EXPECT_EQ(LiveSessions.load(), before);
}

TEST_F(Session, ExecQueryOpensOnlyStatementsBeginningWithSelect) {
  Exec("create table e (n int4)");
  Exec("insert into e values (1), (2)");
  // ExecQuery opens a result only when the text begins with select, in any case; an update
  // containing a subselect still runs but leaves the query inactive.
  struct Case { const char* sql; int32_t active; };
  const Case cases[] = {
      {"SELECT * FROM e", kTrue},
      {"sElEcT n from e where n > 1", kTrue},
      {"update e set n = n + (select 10) where n = 1", kFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ComPtr<ISqlQuery> q = Exec(c.sql);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->GetActive(), c.active);
  }
  // 11 shows the update ran: row 1 became 1 + 10.
  EXPECT_EQ(Scalar("select max(n) from e"), "11");

  ISqlQuery* q = nullptr;
  EXPECT_EQ(db_->ExecQuery("select * from missing_table", 0, &q), E_FAIL);
  EXPECT_EQ(db_->ExecQuery("delete from missing_table", 0, &q), E_FAIL);
  // Failing ExecQuery calls, select or not, leave q null.
  EXPECT_EQ(q, nullptr);

  // PrepareQuery returns an unopened query; Run then opens it on both rows.
  ASSERT_EQ(db_->PrepareQuery("select n from e", 0, &q), S_OK);
  ComPtr<ISqlQuery> prepared = ComPtr<ISqlQuery>::Adopt(q);
  EXPECT_EQ(prepared->GetActive(), kFalse);
  EXPECT_EQ(prepared->Run(), kTrue);
  EXPECT_EQ(prepared->GetRecordCount(), 2);
}

TEST_F(Session, QueriesRunForTheSessionsUser) {
  ComPtr<ISqlQuery> q = Exec("select 1");
  // The session's query wraps a TPoolQuery; dynamic_cast gives null if the inner query is of
  // another type.
  auto* pooled = dynamic_cast<TPoolQuery*>(&static_cast<TSQLQuery*>(q.get())->Query());
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(pooled->UserID(), kUser);
  EXPECT_EQ(pooled->Factory(), factory_.get());
}

TEST_F(Session, ObjectExistsAskTheCatalogue) {
  Exec("create table orders (id int4, note text)");
  Exec("create index orders_note on orders (note)");
  Exec("create sequence seq_orders");
  struct Case { int32_t kind; const char* name; int32_t exists; };
  // Kind 0 finds tables, 1 indexes, 2 columns written table.column and 4 sequences by full name;
  // kind 3 finds nothing here. Names match regardless of case, and text that is not a name, or a
  // null name, answers kFalse with S_OK instead of failing.
  const Case cases[] = {
      {0, "Orders", kTrue},       {0, "ORDERS2", kFalse},     {1, "ORDERS_NOTE", kTrue},
      {1, "orders", kFalse},      {2, "Orders.Note", kTrue},  {2, "orders.missing", kFalse},
      {2, "orders", kFalse},      {3, "orders", kFalse},      {4, "SEQ_ORDERS", kTrue},
      {4, "seq_missing", kFalse}, {0, "x' or '1'='1", kFalse}, {2, "x' or '1'='1.y", kFalse},
      {0, nullptr, kFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    int32_t exists = 5;
    ASSERT_EQ(db_->ObjectExists(c.kind, c.name, 0, &exists), S_OK);
    EXPECT_EQ(exists, c.exists);
  }
  // Only a null result pointer makes ObjectExists fail.
  EXPECT_EQ(db_->ObjectExists(0, "orders", 0, nullptr), E_FAIL);
}

TEST_F(Session, DropObjectRunsItsStatementOrNothing) {
  Exec("create table keep (id int4)");
  Exec("create table gone (id int4, note text, other int4)");
  Exec("create index gone_id on gone (id)");
  // Current column names of gone in position order, read from the catalogue.
  auto columns = [&] { return Scalar("select string_agg(column_name, ',' order by ordinal_position) from "
                                     "information_schema.columns where table_schema = '" + schema_ +
                                     "' and table_name = 'gone'"); };
  // Which of the three relations still exist, in name order.
  auto relations = [&] { return Scalar("select string_agg(relname, ',' order by relname) from pg_class c join "
                                       "pg_namespace n on n.oid = c.relnamespace where nspname = '" + schema_ +
                                       "' and relname in ('keep', 'gone', 'gone_id')"); };

  // Kind 2 drops a single column named table.column.
  EXPECT_EQ(db_->DropObject(2, "gone.note", 0, 0), S_OK);
  EXPECT_EQ(columns(), "id,other");
  // Kind 2 without a column, kinds 3 and 4, names carrying extra statement text and a null name
  // all fail; a missing table fails with the server's error. The checks afterwards show no column
  // or relation changed.
  EXPECT_EQ(db_->DropObject(2, "gone", 0, 0), E_FAIL);
  EXPECT_EQ(db_->DropObject(3, "gone", 0, 0), E_FAIL);
  EXPECT_EQ(db_->DropObject(4, "gone", 0, 0), E_FAIL);
  EXPECT_EQ(db_->DropObject(0, "gone; drop table keep", 0, 0), E_FAIL);
  EXPECT_EQ(db_->DropObject(0, "keep--", 0, 0), E_FAIL);
  EXPECT_EQ(db_->DropObject(0, nullptr, 0, 0), E_FAIL);
  EXPECT_EQ(db_->DropObject(0, "no_such_table", 0, 0), E_FAIL);  // the server's error
  EXPECT_EQ(columns(), "id,other");
  EXPECT_EQ(relations(), "gone,gone_id,keep");

  EXPECT_EQ(db_->DropObject(1, "gone_id", 0, 0), S_OK);
  EXPECT_EQ(relations(), "gone,keep");
  // Table names match regardless of case.
  EXPECT_EQ(db_->DropObject(0, "GONE", 0, 0), S_OK);
  EXPECT_EQ(relations(), "keep");
}

// Names hosts legitimately use: quoted, with blanks or hyphens, qualified
// by their schema. Only text that is not one identifier is refused.
TEST_F(Session, DropObjectTakesEveryWellFormedIdentifier) {
  Exec("create table keep (id int4)");
  Exec("create table \"My Table\" (id int4, \"My Col\" text, other int4)");
  Exec("create index \"My Index\" on \"My Table\" (id)");
  Exec("create table \"order items\" (id int4)");
  Exec("create table \"order-lines\" (id int4)");
  Exec("create table \"2019\" (id int4)");
  auto count = [&](const std::string& table) {
    return Scalar("select count(*) from information_schema.columns where table_schema = '" + schema_ +
                  "' and table_name = '" + table + "'");
  };
  // Refused are unbalanced or empty quotes, empty parts around a dot, blank or empty text, a quote
  // inside a bare name, statement or comment text, a list, brackets, a tab, and text after a
  // closing quote.
  const std::string refused[] = {"\"unclosed", "a..b", "", " ", "keep.", ".keep", "\"\"", "ke\"ep", "keep; drop table x",
                                 "keep -- x", "keep,other", "[keep", "keep\ttab", "\"My Table\"x"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(db_->DropObject(0, name.c_str(), 0, 0), E_FAIL);
  }
  // keep survives every refused attempt.
  EXPECT_EQ(count("keep"), "1");

  struct Case {
    int32_t kind;
    std::string name;
  };
  // Order matters: both columns and the index of "My Table" are dropped before the table itself.
  // The accepted forms are quoted names, a schema prefix either quoted or bare, surrounding
  // blanks, and bare names holding a blank, a hyphen or only digits.
  const Case cases[] = {{2, "\"My Table\".\"My Col\""}, {2, schema_ + ".\"My Table\".Other"},
                        {1, "\"My Index\""},            {0, " " + schema_ + ".\"My Table\" "},
                        {0, "order items"},               {0, "\"" + schema_ + "\".order-lines"},
                        {0, "2019"}};
  for (const Case& c : cases) EXPECT_EQ(db_->DropObject(c.kind, c.name.c_str(), 0, 0), S_OK) << c.name;
  // A count of 0 means the catalogue has no columns left for that table, so the table is gone.
  for (const char* table : {"My Table", "order items", "order-lines", "2019"}) EXPECT_EQ(count(table), "0") << table;
  EXPECT_EQ(count("keep"), "1");
}

TEST_F(Session, ObjectListsMatchTheCatalogue) {
  Exec("create table alpha (id int4 primary key)");
  Exec("create table beta (id int4)");
  Exec("create index beta_id on beta (id)");
  // Lists come back as comma-separated names with no blanks.
  auto list = [&](int32_t kind) {
    IVariant* raw = nullptr;
    EXPECT_EQ(db_->GetObjectList(kind, &raw), S_OK);
    ComPtr<IVariant> v = ComPtr<IVariant>::Adopt(raw);
    std::string text = TextOf(raw);
    EXPECT_EQ(text.find(' '), std::string::npos);
    return Split(text);
  };
  // Relations in the test schema with the given pg_class relkind: r for tables, i for indexes.
  auto catalogue = [&](const char* relkind) {
    return Split(Scalar("select string_agg(relname, ',') from pg_class c join pg_namespace n on "
                        "n.oid = c.relnamespace where nspname = '" + schema_ + "' and relkind = '" + relkind + "'"));
  };
  std::set<std::string> tables = list(0);
  EXPECT_EQ(tables, catalogue("r"));
  // versioninfo sits in the schema beside the test's tables; alpha_pkey is the index the primary
  // key creates.
  EXPECT_TRUE(tables.count("versioninfo") && tables.count("alpha") && tables.count("beta"));
  std::set<std::string> indexes = list(1);
  EXPECT_EQ(indexes, catalogue("i"));
  EXPECT_TRUE(indexes.count("beta_id") && indexes.count("alpha_pkey"));

  // this serves only as a non-null sentinel pointer.
  IVariant* untouched = reinterpret_cast<IVariant*>(this);
  // Kinds 2 and -1 fail and leave the pointer as it was.
  EXPECT_EQ(db_->GetObjectList(2, &untouched), E_FAIL);
  EXPECT_EQ(db_->GetObjectList(-1, &untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<IVariant*>(this));
}

TEST_F(Session, GeneratorsDrawAndSetKeys) {
  // Draws a key; -999 marks a failed call, a value no key in this test reaches.
  auto key = [&](const char* name, int32_t delta) {
    IVariant* raw = nullptr;
    if (db_->GenerateKey(name, 0, delta, &raw) != S_OK) return -999;
    ComPtr<IVariant> v = ComPtr<IVariant>::Adopt(raw);
    EXPECT_EQ(v->GetDataType(), 2);
    int32_t k = 0;
    v->GetInteger(&k);
    return k;
  };
  int32_t created = 5;
  // A generator named Orders becomes the sequence seq_orders, starting at 101 with increment 1.
  ASSERT_EQ(db_->CreateGenerator("Orders", 0, &created), S_OK);
  EXPECT_EQ(created, kTrue);
  EXPECT_EQ(Scalar("select start_value || ',' || increment from information_schema.sequences where "
                   "sequence_schema = '" + schema_ + "' and sequence_name = 'seq_orders'"),
            "101,1");
  // Names match regardless of case, so the second create finds the sequence and reports kFalse.
  ASSERT_EQ(db_->CreateGenerator("orders", 0, &created), S_OK);
  EXPECT_EQ(created, kFalse);

  // Traced: 101, then 102; delta 0 returns the current 102 without advancing; delta 5 advances 102
  // to 107; delta -5 moves one step, 107 to 108.
  EXPECT_EQ(key("orders", 1), 101);
  EXPECT_EQ(key("orders", 1), 102);
  EXPECT_EQ(key("orders", 0), 102);
  EXPECT_EQ(key("orders", 5), 107);
  EXPECT_EQ(key("orders", -5), 108);

  // After the value is set to 500, the next key is 501.
  EXPECT_EQ(db_->SetGeneratorValue("ORDERS", 0, NumberValue<int32_t>(500, 2).get()), S_OK);
  EXPECT_EQ(key("orders", 1), 501);
  // A missing name, a malformed name and a null value each fail and leave the sequence alone, so
  // the next key is 502.
  EXPECT_EQ(db_->SetGeneratorValue("missing", 0, NumberValue<int32_t>(5, 2).get()), E_FAIL);
  EXPECT_EQ(db_->SetGeneratorValue("x' or '1'='1", 0, NumberValue<int32_t>(5, 2).get()), E_FAIL);
  EXPECT_EQ(db_->SetGeneratorValue("orders", 0, nullptr), E_FAIL);
  EXPECT_EQ(key("orders", 1), 502);

  EXPECT_EQ(key("missing", 1), -999);
  IVariant* none = nullptr;
  // Null result pointers make both calls fail.
  EXPECT_EQ(db_->CreateGenerator("orders", 0, nullptr), E_FAIL);
  EXPECT_EQ(db_->GenerateKey("orders", 0, 1, nullptr), E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Session, FieldTypeTextsMakeColumnsOfTheirType) {
  // Type code, a size used here only for the varchar, and the catalogue's data_type name for the
  // column it produces.
  struct Case { int32_t code; int32_t size; const char* type; };
  const Case cases[] = {{1, 0, "smallint"}, {2, 0, "integer"}, {4, 0, "bigint"}, {6, 0, "double precision"},
                        {12, 0, "bytea"},   {16, 0, "timestamp without time zone"}, {10, 40, "character varying"}};
  std::string columns;
  // Collects the returned texts as columns c0..c6 of one table, so any unusable text fails the
  // create.
  for (size_t i = 0; i < std::size(cases); ++i) {
    IVariant* raw = nullptr;
    ASSERT_EQ(db_->GetFieldTypeSQL(cases[i].code, cases[i].size, &raw), S_OK);
    ComPtr<IVariant> v = ComPtr<IVariant>::Adopt(raw);
    columns += (i ? ", c" : "c") + std::to_string(i) + " " + TextOf(raw);
  }
  Exec("create table typed (" + columns + ")");
  // information_schema reports each column's type in its own words, which must match the expected
  // name.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Scalar("select data_type from information_schema.columns where table_schema = '" + schema_ +
                     "' and column_name = 'c" + std::to_string(i) + "'"),
              cases[i].type);
}

TEST(SessionWithoutServer, CreateQueryHandsOverTheConnectionError) {
  // No server is expected at this address, so every connection attempt fails.
  ComPtr<TPgDatabaseFactory> factory = MakeFactory("public", "127.0.0.1:1");
  ISqlDatabase* raw = nullptr;
  // Creating the session still succeeds; the connection failure first shows up in CreateQuery.
  ASSERT_EQ(factory->CreateSession(&raw, 3), S_OK);
  ComPtr<ISqlDatabase> db = ComPtr<ISqlDatabase>::Adopt(raw);

  ISqlQuery* q = nullptr;
  // CreateQuery fails but still hands out a query holding the connection error.
  ASSERT_EQ(db->CreateQuery(&q), E_FAIL);
  ASSERT_NE(q, nullptr);
  ComPtr<ISqlQuery> query = ComPtr<ISqlQuery>::Adopt(q);
  std::string text = LastError(q);
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  // The text names the host tried but not the configured password.
  EXPECT_EQ(text.find(PgEnv("VELKOR_PG_PASSWORD")), std::string::npos);

  ISqlQuery* none = nullptr;
  // Later calls on the failed session fail without filling their out values.
  EXPECT_EQ(db->ExecQuery("select 1", 0, &none), E_FAIL);
  EXPECT_EQ(db->PrepareQuery("select 1", 0, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  int32_t exists = 5;
  EXPECT_EQ(db->ObjectExists(0, "t", 0, &exists), E_FAIL);
  EXPECT_EQ(exists, 5);
  factory->Close();
}

TEST(BaseSession, HasNoListsOrGeneratorSetting) {
  ComPtr<TPgDatabaseFactory> factory = MakeFactory("public", "127.0.0.1:1");
  // Builds the base TSqlDatabase directly and adopts the reference Create returns.
  ComPtr<ISqlDatabase> db = ComPtr<ISqlDatabase>::Adopt(TSqlDatabase::Create(factory.get(), 1));
  IVariant* untouched = reinterpret_cast<IVariant*>(&db);
  // The base session fails GetObjectList without touching the pointer, and it also refuses
  // SetGeneratorValue and ISqlDatabase2.
  EXPECT_EQ(db->GetObjectList(0, &untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<IVariant*>(&db));
  EXPECT_EQ(db->SetGeneratorValue("x", 0, NumberValue<int32_t>(1, 2).get()), E_FAIL);
  void* out = nullptr;
  EXPECT_NE(db->QueryInterface(&IID_ISqlDatabase2, &out), S_OK);
}

}  // namespace
}  // namespace velkor::testing_pg
