// The PostgreSQL factory against the server's catalogue: database
// preparation, existence checks, generators and keys, column types.
#include <gtest/gtest.h>

#include "FactoryTestSupport.h"
#include "factory/TPoolQuery.h"

namespace velkor::test {
namespace {

class PgFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKOR_REQUIRE_PG();
    schema_ = std::make_unique<ScratchSchema>();
  }
  // Builds a factory on the base server parameters plus "Schema=<scratch name>" and a newline;
  // `extra` is appended after that, so it must be newline-separated "Key=value" text such as
  // "ACCESSORIAL=yes".
  ComPtr<ProbeFactory> Make(const std::string& extra = "") {
    return MakeFactory(registry_, PgParams() + "Schema=" + schema_->name() + "\n" + extra);
  }
  // Ask and Do go through the scratch schema's admin connection rather than the factory, so the
  // checks never borrow from the pool under test.
  std::vector<std::string> Ask(const std::string& sql) { return Column(schema_->admin(), sql); }
  void Do(const std::string& sql) { Exec(schema_->admin(), sql); }
  // Wraps the schema name in single quotes for the information_schema filters; the name is
  // inserted as it stands, without escaping.
  std::string In() const { return "'" + schema_->name() + "'"; }

  FakeRegistry registry_;
  std::unique_ptr<ScratchSchema> schema_;
};

TEST_F(PgFactory, PrepareDatabaseCreatesVersionInfoOnceOnItsOwnConnection) {
  // Sampled before the factory exists, so the equality below shows that preparation closed
  // whatever connection it opened.
  const int32_t live = LiveConnections;
  const ComPtr<ProbeFactory> f = Make();
  f->PrepareDatabase();
  // All three columns are integer; only id is NOT NULL; rows come in ordinal order.
  EXPECT_EQ(Ask("select column_name || ' ' || data_type || ' ' || is_nullable from information_schema.columns"
                " where table_schema = " + In() + " and table_name = 'versioninfo' order by ordinal_position"),
            (std::vector<std::string>{"id integer NO", "versionkey integer YES", "versionvalue integer YES"}));
  EXPECT_EQ(Ask("select constraint_name || ' ' || constraint_type from information_schema.table_constraints"
                " where table_schema = " + In() + " and table_name = 'versioninfo' and constraint_type = 'PRIMARY KEY'"),
            (std::vector<std::string>{"pk_versioninfo PRIMARY KEY"}));
  const std::string rows = "select id || ',' || versionkey || ',' || versionvalue from " + schema_->name() +
                           ".versioninfo";
  // The one row preparation seeds: id 101, versionkey 1, versionvalue 20.
  EXPECT_EQ(Ask(rows), (std::vector<std::string>{"101,1,20"}));
  EXPECT_EQ(LiveConnections, live);
  // No pooled entry remains: preparation did not borrow from the pool.
  EXPECT_EQ(PoolReport(f.get()), "==================\r\nConnection count: 0");

  // A second factory on the same schema must find the table; the row list is unchanged, so nothing
  // was inserted twice.
  Make()->PrepareDatabase();  // found: nothing created, nothing raised
  EXPECT_EQ(Ask(rows), (std::vector<std::string>{"101,1,20"}));
}

TEST_F(PgFactory, AccessorialDatabaseIsLeftAlone) {
  // With ACCESSORIAL=yes the schema must stay without any table at all.
  Make("ACCESSORIAL=yes")->PrepareDatabase();
  EXPECT_TRUE(Ask("select 1 from information_schema.tables where table_schema = " + In()).empty());
}

TEST_F(PgFactory, WithoutASchemaVersionInfoIsFoundWhereItWasMade) {
  // A database of its own: without "Schema" the table goes wherever the
  // connection creates tables, and a second preparation must find it there.
  const std::string database = schema_->name() + "_db";
  Do("create database " + database);
  std::string params = PgParams();
  // Overwrites the value after "DataBase=" (9 characters) with the new database name; the length
  // to replace is taken from VELKOR_PG_DATABASE, so this relies on PgParams using exactly that
  // value.
  params.replace(params.find("DataBase=") + 9, PgEnv("VELKOR_PG_DATABASE").size(), database);
  // Two preparations: the first creates the table, the second must find it; a failure of either is
  // reported with its index instead of escaping the test.
  for (int i = 0; i < 2; ++i) {
    try {
      MakeFactory(registry_, params)->PrepareDatabase();
    } catch (const Error& e) {
      ADD_FAILURE() << "preparation " << i << ": " << e.what();
    }
  }
  {
    const ComPtr<ProbeFactory> f = MakeFactory(registry_, params);
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(1);
    // The table name is unqualified, so it resolves wherever the connection places tables, which
    // is where preparation had to put it.
    q->SetSQL("select versionvalue from versioninfo where id = 101");
    q->Open();
    EXPECT_EQ(q->GetField(0).AsInteger(), 20);
  }
  Do("drop database " + database);
}

TEST_F(PgFactory, ObjectExistsLooksInTheSchemaByLowerCaseName) {
  Do("create table " + schema_->name() + ".orders (id integer, name varchar(10))");
  Do("create index ix_orders_name on " + schema_->name() + ".orders (name)");
  Do("create sequence " + schema_->name() + ".seq_x");
  struct ExistsCase {
    int32_t kind;
    const char* name;
    bool exists;
  };
  // Kinds as these cases use them: 0 a table, 1 an index, 2 "table.column", 4 a sequence; 3 and 7
  // find nothing for "orders". Names carrying quote-breaking text, and a null name, must all give
  // false.
  const ExistsCase cases[] = {
      {0, "Orders", true},           {0, "orders2", false},
      {1, "IX_ORDERS_NAME", true},   {1, "orders", false},
      {2, "Orders.Name", true},      {2, "orders.missing", false},
      {2, "orders", false},          {3, "orders", false},
      {4, "SEQ_X", true},            {4, "orders", false},
      {7, "orders", false},          {0, "x' or '1'='1", false},
      {1, "x' or '1'='1", false},    {2, "orders.x' or '1'='1", false},
      {2, "x' or '1'='1.name", false}, {4, "x' or '1'='1", false},
      {0, nullptr, false},
  };
  const ComPtr<ProbeFactory> f = Make();
  for (const ExistsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << (c.name ? c.name : "(null)"));
    EXPECT_EQ(f->ObjectExists(c.name, c.kind, 1), c.exists);
  }
  // Compared with the empty schema name, nothing is found.
  EXPECT_FALSE(MakeFactory(registry_, PgParams())->ObjectExists("orders", 0, 1));
}

TEST_F(PgFactory, GeneratorsStartAt101AndKeysFollowTheDelta) {
  const ComPtr<ProbeFactory> f = Make();
  f->PrepareDatabase();
  // Starts at 5 so the test sees the call overwrite it: -1 when a sequence was made, 0 when one
  // already existed.
  int32_t created = 5;
  EXPECT_TRUE(f->CreateGenerator("Gen1", created, 1));
  EXPECT_EQ(created, -1);
  // The sequence is "seq_" plus the lower-cased name, starting at 101 with increment 1.
  EXPECT_EQ(Ask("select start_value || ',' || increment from information_schema.sequences"
                " where sequence_schema = " + In() + " and sequence_name = 'seq_gen1'"),
            (std::vector<std::string>{"101,1"}));
  struct KeyCase {
    int32_t delta, key;
  };
  // Traced through the expected keys: delta 1 gives the first value 101; 0 gives 101 again without
  // advancing; 5 gives 101+5=106; -5 gives 107, one step on; 1 then gives 108.
  for (const KeyCase& c : {KeyCase{1, 101}, KeyCase{0, 101}, KeyCase{5, 106}, KeyCase{-5, 107}, KeyCase{1, 108}}) {
    EXPECT_EQ(f->GenerateKey("Gen1", c.delta, 1), c.key) << "delta " << c.delta;
  }
  // A differently cased name finds the same sequence: still true, and created is 0.
  EXPECT_TRUE(f->CreateGenerator("GEN1", created, 1));
  EXPECT_EQ(created, 0);
  // An unknown generator raises Error rather than returning a key.
  EXPECT_THROW(f->GenerateKey("NoSuchGen", 1, 1), Error);
}

// Generator names as hosts give them: quoted (kept as written), with
// blanks, or qualified by a schema; the sequence is "seq_" before the last
// part, found again by the next call and drawn from by GenerateKey.
TEST_F(PgFactory, GeneratorNamesMayBeQuotedSpacedOrQualified) {
  const ComPtr<ProbeFactory> f = Make();
  f->PrepareDatabase();
  const std::string qualified = schema_->name() + ".Gen2";
  for (const std::string& name : {std::string("\"My Gen\""), std::string("order gen"), qualified}) {
    SCOPED_TRACE(name);
    // Reset for every name, so each pair of calls must itself write -1 then 0.
    int32_t created = 5;
    EXPECT_TRUE(f->CreateGenerator(name.c_str(), created, 1));
    EXPECT_EQ(created, -1);
    EXPECT_TRUE(f->CreateGenerator(name.c_str(), created, 1));
    EXPECT_EQ(created, 0);
    // Each sequence is new, so its first key is 101.
    EXPECT_EQ(f->GenerateKey(name.c_str(), 1, 1), 101);
  }
  // The sorted names show each form: the quoted one keeps case and blank, the unquoted one is
  // lower-cased with its blank kept, and the qualified one uses only its last part.
  EXPECT_EQ(Ask("select string_agg(sequence_name, ',' order by sequence_name) from information_schema.sequences"
                " where sequence_schema = " + In()),
            (std::vector<std::string>{"seq_My Gen,seq_gen2,seq_order gen"}));
}

TEST_F(PgFactory, HostileGeneratorNamesChangeNoStatement) {
  Do("create table " + schema_->name() + ".victim (id integer)");
  const ComPtr<ProbeFactory> f = Make();
  f->PrepareDatabase();
  int32_t created = 5;
  // The name carries statement text; CreateGenerator must throw and leave created at 0.
  EXPECT_THROW(f->CreateGenerator("x increment by 1; drop table victim; create sequence seq_y", created, 1), Error);
  EXPECT_EQ(created, 0);
  EXPECT_THROW(f->GenerateKey("x'); drop table victim; select nextval('seq_x", 1, 1), Error);
  EXPECT_THROW(f->GenerateKey("x', currval('seq_x') + 1, true); drop table victim; --", 2, 1), Error);
  // The victim table still exists, so no injected drop ran.
  EXPECT_TRUE(f->ObjectExists("victim", 0, 1));
  // Zero sequences in the schema: neither the generator nor the injected seq_y was made.
  EXPECT_EQ(Ask("select count(*) from information_schema.sequences where sequence_schema = " + In()),
            (std::vector<std::string>{"0"}));
}

TEST_F(PgFactory, ColumnTypeTextsAreTheServersTypes) {
  struct TypeCase {
    int32_t code, size;
    const char* serverType;
  };
  // Size matters here only for code 10, which becomes "character varying(40)"; the other codes are
  // passed size 0.
  const TypeCase cases[] = {
      {1, 0, "smallint"},         {2, 0, "integer"},   {4, 0, "bigint"},
      {6, 0, "double precision"}, {12, 0, "bytea"},    {16, 0, "timestamp without time zone"},
      {10, 40, "character varying(40)"},
  };
  const ComPtr<ProbeFactory> f = Make();
  TText ddl;
  ddl.Assign(("create table " + schema_->name() + ".typed (").c_str());
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Column names c0, c1, ...; every one after the first is preceded by ", ".
    ddl.Add((i ? ", c" : "c") + std::to_string(i) + " ");
    // GetFieldTypeSQL appends the server type text for the code and size to ddl.
    f->GetFieldTypeSQL(cases[i].code, cases[i].size, ddl);
    expected.emplace_back(cases[i].serverType);
  }
  ddl.Add(")");
  f->ExecuteStatement(ddl, 1);
  // The coalesce adds "(length)" only for types that have a character length, matching the
  // expected texts.
  EXPECT_EQ(Ask("select data_type || coalesce('(' || character_maximum_length || ')', '')"
                " from information_schema.columns where table_schema = " + In() +
                " and table_name = 'typed' order by ordinal_position"),
            expected);
}

TEST_F(PgFactory, CreateSessionAsksTheProviderRowsMaker) {
  const ComPtr<ProbeFactory> f = Make();
  // Preset to a non-null dummy (its own address) so the test sees CreateSession write nullptr when
  // it fails.
  ISqlDatabase* session = reinterpret_cast<ISqlDatabase*>(&session);
  EXPECT_EQ(f->CreateSession(&session, 3), E_FAIL);  // the test maker refuses
  EXPECT_EQ(session, nullptr);
  // LastSessionRequest records the factory and user ID the provider's maker was asked with.
  EXPECT_EQ(LastSessionRequest.factory, f.get());
  EXPECT_EQ(LastSessionRequest.userID, 3);
  // With a null out-pointer the call fails and the recorded user ID stays 3, so the maker was not
  // asked again.
  EXPECT_EQ(f->CreateSession(nullptr, 4), E_FAIL);
  EXPECT_EQ(LastSessionRequest.userID, 3);
}

}  // namespace
}  // namespace velkor::test
