/*
 * Opens PostgreSQL connections and answers the dialect's catalogue and key questions. The
 * constructor splits a port off the server name and reads the schema and character set, which
 * SetupConnection applies to each connection. PrepareDatabase makes the one-row table versioninfo
 * that the key statements select from. CreateGenerator makes the sequences that Sequence names,
 * and GenerateKey advances or reads them through a pooled query.
 */
#include "factory/TPgDatabaseFactory.h"

#include <array>
#include <utility>

#include "factory/FieldTypeTable.h"
#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor {

namespace {

constexpr std::string_view kVersionInfoCheck =
    "select table_name from information_schema.tables where (table_schema = '%s') and (table_name = 'versioninfo')";
// Without a configured schema the table is looked for where the connection
// creates it; compared with the empty schema name it would never be found and
// every later preparation would fail on the existing table.
constexpr std::string_view kVersionInfoCheckCurrentSchema =
    "select table_name from information_schema.tables where (table_schema = current_schema()) and "
    "(table_name = 'versioninfo')";
constexpr std::string_view kVersionInfoCreate =
    "create table versioninfo(\r\n"
    "  id integer not null,\r\n"
    "  versionkey integer,\r\n"
    "  versionvalue integer,\r\n"
    "  constraint pk_versioninfo PRIMARY KEY (id))";
// Row 101 is the one the key statements filter on; without it GenerateKey finds no row and raises
// Error.
constexpr std::string_view kVersionInfoInsert =
    "insert into versioninfo (id, versionkey, versionvalue) values (101, 1, 20)";

constexpr std::string_view kTableExists =
    "select table_name from information_schema.tables where (table_schema = '%s') and (table_name = '%s')";
constexpr std::string_view kIndexExists =
    "select indexname from pg_indexes where (schemaname = '%s') and (indexname = '%s')";
constexpr std::string_view kColumnExists =
    "select column_name from information_schema.columns where (table_schema = '%s') and (table_name = '%s') and "
    "(column_name = '%s')";
constexpr std::string_view kSequenceExists =
    "select increment from information_schema.sequences where (sequence_schema = '%s') and (sequence_name = '%s')";
constexpr std::string_view kCreateSequence = "create sequence %s increment by 1 start with 101";
// setval with true returns the value it sets, so one call reserves Delta keys and answers the
// last: currval 150 and Delta 10 give 160. currval answers only once nextval has run on the
// sequence in the same session.
constexpr std::string_view kAdvanceKey = "select setval('%s', currval('%s') + %d, true) gen from versioninfo";
constexpr std::string_view kCurrentKey = "select currval('%s') gen from versioninfo where id = 101";
constexpr std::string_view kNextKey = "select nextval('%s') gen from versioninfo where id = 101";

constexpr FieldTypeRow kPgFieldTypeRows[] = {{1, "smallint"},  {2, "integer"},    {4, "bigint"},
                                             {5, "bigint"},    {6, "double precision"}, {12, "bytea"},
                                             {14, "timestamp"}, {15, "timestamp"}, {16, "timestamp"}};
// Every code the rows do not name is text (3 too, unlike the core's table).
constexpr FieldTypeTable kPgFieldTypes{kPgFieldTypeRows, nullptr, "varchar(", ")", "number"};

// The server keeps unquoted identifiers in lower case.
std::string LowerName(std::string_view Name) {
  std::string lower(Name);
  for (char& c : lower) c = static_cast<char>(LowerWin1251(static_cast<uint8_t>(c)));
  return lower;
}

// Plain parts are stored lower-cased; other parts keep their case.
std::string StoredName(const IdentifierPart& Part) { return Part.Plain ? LowerName(Part.Name) : Part.Name; }

// Opens SQL on Query and answers whether it found a row.
bool OpenFindsRow(dac::Query& Query, const TText& SQL) {
  Query.SetSQL(SQL.View());
  Query.Open();
  return !Query.IsEmpty();
}

}  // namespace

TPgDatabaseFactory::TPgDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams,
                                       const TFactoryClasses& AClasses)
    : TSqlDatabaseFactory(ADbSet, std::move(AParams), AClasses) {
  // Traced: "db.local:5433" gives server "db.local" and port 5433. A port that is not a number
  // gives 0, and 0 leaves the connection's port unset.
  const size_t colon = FServer.find(':');
  if (colon != std::string::npos) {
    FPort = TextToIntDef(FServer.c_str() + colon + 1, 0);
    FServer.resize(colon);
  } else {
    FPort = TextToIntDef(ParamValue("PORT").c_str(), 0);
  }
  FSchema = ParamValue("Schema");
  FCharSet = ParamValue("CharSet");
  if (FCharSet.empty()) FCharSet = "win1251";
}

ComPtr<TSqlDatabaseFactory> TPgDatabaseFactory::Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                                       const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(new TPgDatabaseFactory(ADbSet, std::move(AParams), AClasses));
}

std::unique_ptr<TPoolConnection> TPgDatabaseFactory::SetupConnection() {
  std::unique_ptr<TPoolConnection> connection = NewConnection("PostgreSQL");
  if (FPort > 0) connection->Port = FPort;
  connection->SetOption("Schema", FSchema);
  connection->SetOption("Charset", FCharSet);
  connection->Connect();
  return connection;
}

void TPgDatabaseFactory::PrepareDatabase() {
  // ACCESSORIAL=YES (letter case ignored) skips all preparation, so GenerateKey there relies on a
  // versioninfo row 101 made elsewhere.
  if (SameTextWin1251(ParamValue("ACCESSORIAL"), "YES")) return;
  // The connection comes from SetupConnection, not from the pool. query is declared after it, so
  // query is destroyed first, while the connection still exists.
  const std::unique_ptr<TPoolConnection> connection = SetupConnection();
  dac::Query query;
  query.SetConnection(connection.get());
  TLocalText<256> sql;
  if (FSchema.empty()) {
    sql.Add(kVersionInfoCheckCurrentSchema);
  } else {
    sql.Format(kVersionInfoCheck, {LiteralText(FSchema)});
  }
  try {
    if (OpenFindsRow(query, sql)) return;
  } catch (const Error&) {
    return;  // a check that fails counts as the table being there
  }
  // Errors from creating or filling the table are not caught and leave PrepareDatabase as
  // exceptions.
  for (const std::string_view statement : {kVersionInfoCreate, kVersionInfoInsert}) {
    query.SetSQL(statement);
    query.Execute();
  }
}

void TPgDatabaseFactory::GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) {
  AddFieldTypeSQL(kPgFieldTypes, TypeCode, Size, Text);
}

bool TPgDatabaseFactory::ObjectExists(const char* Name, int32_t Kind, int32_t UserID) {
  // The whole name, table and column parts alike, is lower-cased, and every lookup is bound to the
  // configured schema.
  const std::string name = LowerName(Name ? Name : "");
  const std::string schema = LiteralText(FSchema);
  TLocalText<512> sql;
  switch (Kind) {
    case 0:
      sql.Format(kTableExists, {schema, LiteralText(name)});
      break;
    case 1:
      sql.Format(kIndexExists, {schema, LiteralText(name)});
      break;
    case 2: {
      // Here the table part is bound before the column: "orders.id" looks for column id of table
      // orders.
      const size_t dot = name.find('.');
      if (dot == std::string::npos) return false;
      sql.Format(kColumnExists, {schema, LiteralText(name.substr(0, dot)), LiteralText(name.substr(dot + 1))});
      break;
    }
    // Kind 4 looks up a sequence by the name as given; kind 3 and other kinds answer false without
    // a query.
    case 4:
      sql.Format(kSequenceExists, {schema, LiteralText(name)});
      break;
    default:
      return false;
  }
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  return OpenFindsRow(*query, sql);
}

TPgDatabaseFactory::TSequence TPgDatabaseFactory::Sequence(const char* Name) const {
  // For a name with the plain parts Sales and Orders: Name is "seq_orders", Schema is "sales", and
  // Sql is the schema part joined back, a dot, then seq_ before the last part's own form. A
  // one-part name takes FSchema and has no prefix in Sql.
  std::vector<IdentifierPart> parts = SplitIdentifier(Name ? Name : "");
  const IdentifierPart last = std::move(parts.back());
  parts.pop_back();
  TSequence sequence;
  sequence.Name = "seq_" + last.Name;
  if (last.Plain) sequence.Name = LowerName(sequence.Name);
  sequence.Schema = parts.empty() ? FSchema : StoredName(parts.back());
  sequence.Sql = JoinIdentifier(parts);
  if (!parts.empty()) sequence.Sql += '.';
  sequence.Sql += last.Plain ? "seq_" + last.Sql : QuotedIdentifier("seq_" + last.Name);
  return sequence;
}

bool TPgDatabaseFactory::CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) {
  Created = 0;
  const TSequence sequence = Sequence(Name);
  TLocalText<512> sql;
  sql.Format(kSequenceExists, {LiteralText(sequence.Schema), LiteralText(sequence.Name)});
  // The temporary lookup query lives only to the end of this statement, before the DDL runs. An
  // existing sequence answers true with Created 0.
  if (OpenFindsRow(*CreateUniQuery(UserID), sql)) return true;
  sql.Format(kCreateSequence, {sequence.Sql}, true);
  ExecuteStatement(sql, UserID);
  Created = -1;
  return true;
}

int32_t TPgDatabaseFactory::GenerateKey(const char* Name, int32_t Delta, int32_t UserID) {
  const std::string sequence = LiteralText(Sequence(Name).Sql);
  TLocalText<256> sql;
  // A Delta above 1 reserves a block, 0 reads the current value without advancing, and 1 or any
  // negative delta takes the next value.
  if (Delta > 1) {
    sql.Format(kAdvanceKey, {sequence, sequence, Delta});
  } else if (Delta == 0) {
    sql.Format(kCurrentKey, {sequence});
  } else {
    sql.Format(kNextKey, {sequence});
  }
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  if (!OpenFindsRow(*query, sql)) throw Error("No key drawn from sequence " + sequence + ": versioninfo has no row 101");
  return query->GetField(0).AsInteger();
}

}  // namespace velkor
