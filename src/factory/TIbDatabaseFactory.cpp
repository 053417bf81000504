/*
 * Opens and prepares InterBase/Firebird databases and answers the dialect's catalogue and key
 * questions. The constructor settles server, database and user name from the parameter text, then
 * picks the connection group those name; every connection from SetupConnection joins that group.
 * PrepareDatabase may create a local database file before any connection is made. Existence checks
 * read the RDB$ system tables through a pooled query, CreateGenerator builds GEN_<name> and
 * SP_DGN_<name>, and GenerateKey calls that procedure on a pool connection.
 */
#include "factory/TIbDatabaseFactory.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "dac/StoredProc.h"
#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor {

namespace {

constexpr std::string_view kTableExists = "select RDB$Relation_ID from RDB$RELATIONS where RDB$RELATION_NAME='%s'";
constexpr std::string_view kIndexExists = "select RDB$Index_ID from RDB$INDICES where RDB$INDEX_NAME='%s'";
constexpr std::string_view kColumnExists =
    "select RDB$Field_ID from RDB$RELATION_FIELDS where RDB$FIELD_NAME = '%s' and RDB$RELATION_NAME = '%s'";
constexpr std::string_view kProcedureExists =
    "select RDB$Procedure_ID from RDB$PROCEDURES where RDB$PROCEDURE_NAME='%s'";
constexpr std::string_view kGeneratorExists =
    "select RDB$Generator_ID from RDB$GENERATORS where RDB$GENERATOR_NAME='GEN_%s'";
constexpr std::string_view kKeyProcedureExists =
    "select RDB$Procedure_ID from RDB$PROCEDURES where RDB$PROCEDURE_NAME='SP_DGN_%s'";
constexpr std::string_view kCreateGenerator = "create generator gen_%s";
constexpr std::string_view kSetGenerator = "set generator gen_%s to %d";
constexpr std::string_view kCreateKeyProcedure =
    "create procedure sp_dgn_%s(delta integer) returns (ID integer) as begin\r\n"
    "  ID = gen_id(gen_%s, delta);\r\n"
    "end";
constexpr std::string_view kGrantKeyProcedure = "grant execute on procedure sp_dgn_%s to public";
constexpr std::string_view kCreationLines =
    "user '%s' password '%s' \r\n"
    "page_size 4096\r\n"
    "default character set win1251";

// The server keeps unquoted identifiers in upper case.
std::string UpperName(const char* Name) {
  std::string upper(Name ? Name : "");
  for (char& c : upper) c = static_cast<char>(UpperWin1251(static_cast<uint8_t>(c)));
  return upper;
}

bool ReturnsRow(dac::Query& Query, const TText& SQL) {
  Query.SetSQL(SQL.View());
  Query.Open();
  return !Query.IsEmpty();
}

// Makes every missing directory of the path's folder, one level after the other.
bool MakeFolders(const std::string& File) {
  // No separator, or one at position 0 (a root-level file such as "/a.gdb"), leaves no folder to
  // make, which counts as success.
  const size_t slash = File.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0) return true;
  std::error_code error;
  std::filesystem::create_directories(File.substr(0, slash), error);
  return !error;
}

}  // namespace

TIbDatabaseFactory::TIbDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses)
    : TSqlDatabaseFactory(ADbSet, std::move(AParams), AClasses) {
  // The older keys are read only while server or database is still empty, and then they may
  // overwrite both.
  if (FServer.empty() || FDataBase.empty()) {
    std::string text = ParamValue("SERVER NAME");
    if (text.empty()) text = ParamValue("SERVER");
    const size_t colon = text.find(':');
    if (text.empty()) {
      // Neither older key: an empty server name is the in-process engine,
      // and the database name stays as given.
    } else if (colon == std::string::npos || (colon + 1 < text.size() && text[colon + 1] == '\\')) {
      FDataBase = text;
    } else {
      FServer = text.substr(0, colon);
      FDataBase = text.substr(colon + 1);
    }
  }
  if (FUserName.empty()) FUserName = ParamValue("USER NAME");
  // Provider, server and database joined by newlines key the group, so factories naming the same
  // file on the same server share one; without a registry the factory gets a group of its own.
  const std::string database = "Interbase\n" + FServer + "\n" + FDataBase;
  FConnectionGroup = ADbSet ? ADbSet->ConnectionGroup(database) : std::make_shared<dac::ConnectionGroup>();
}

ComPtr<TSqlDatabaseFactory> TIbDatabaseFactory::Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                                       const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(new TIbDatabaseFactory(ADbSet, std::move(AParams), AClasses));
}

std::unique_ptr<TPoolConnection> TIbDatabaseFactory::SetupConnection() {
  auto connection = std::make_unique<TPoolConnection>();
  connection->ProviderName = "Interbase";
  connection->Server = FServer;
  connection->Database = FDataBase;
  connection->Username = FUserName;
  connection->Password = FPassword;
  connection->SetOption("Charset", "win1251");
  connection->Group = FConnectionGroup;
  connection->Connect();
  return connection;
}

void TIbDatabaseFactory::PrepareDatabase() {
  const bool local = SameTextWin1251(FServer, "localhost");
  // Only an empty server or "localhost" (letter case ignored) goes on; a remote server's file is
  // left alone.
  if (!FServer.empty() && !local) return;
  std::error_code error;
  // An existing file is never recreated. An exists check that errors answers false, so creation is
  // still tried. A folder that cannot be made stops creation.
  if (std::filesystem::exists(FDataBase, error) || !MakeFolders(FDataBase)) return;
  try {
    dac::ConnectSettings settings;
    settings.provider = "Interbase";
    settings.server = FServer;  // "localhost": the server creates (and owns) the file
    settings.database = FDataBase;
    TLocalText<256> lines;
    lines.Format(kCreationLines, {LiteralText(FUserName), LiteralText(FPassword)});
    dac::CreateDatabase(settings, lines.View());
  } catch (const Error&) {
    // The first pooled connection reports what is still wrong.
  }
}

void TIbDatabaseFactory::GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) {
  if (TypeCode == 16) return Text.Add("TIMESTAMP");
  TSqlDatabaseFactory::GetFieldTypeSQL(TypeCode, Size, Text);
}

bool TIbDatabaseFactory::ObjectExists(const char* Name, int32_t Kind, int32_t UserID) {
  const std::string name = UpperName(Name);
  TLocalText<256> sql;
  // Kind 0 table, 1 index, 2 column, 3 procedure; any other kind answers false without a query.
  switch (Kind) {
    case 0: sql.Format(kTableExists, {LiteralText(name)}); break;
    case 1: sql.Format(kIndexExists, {LiteralText(name)}); break;
    case 2: {
      // A column is named "TABLE.COLUMN" and split at the first dot: "ORDERS.ID" looks for field
      // ID in relation ORDERS. A name without a dot answers false.
      const size_t dot = name.find('.');
      if (dot == std::string::npos) return false;
      sql.Format(kColumnExists, {LiteralText(name.substr(dot + 1)), LiteralText(name.substr(0, dot))});
      break;
    }
    case 3: sql.Format(kProcedureExists, {LiteralText(name)}); break;
    default: return false;
  }
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  return ReturnsRow(*query, sql);
}

bool TIbDatabaseFactory::CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) {
  // Created ends as -1 when the generator or the procedure had to be made, 0 when both existed;
  // the result is true either way.
  Created = 0;
  const std::string name = UpperName(Name);
  const std::string_view plain = PlainIdentifier(name);
  TLocalText<256> sql;
  sql.Format(kGeneratorExists, {LiteralText(name)});
  bool exists;
  {
    std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
    exists = ReturnsRow(*query, sql);
  }
  if (!exists) {
    sql.Clear();
    sql.Format(kCreateGenerator, {plain});
    ExecuteStatement(sql, UserID);
    sql.Clear();
    // Starting at 100 makes the first key drawn with delta 1 equal 101.
    sql.Format(kSetGenerator, {plain, 100});
    ExecuteStatement(sql, UserID);
    Created = -1;
  }
  sql.Clear();
  sql.Format(kKeyProcedureExists, {LiteralText(name)});
  {
    std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
    exists = ReturnsRow(*query, sql);
  }
  // The procedure is checked on its own, so one missing beside an existing generator is still
  // created and granted to public.
  if (!exists) {
    sql.Clear();
    sql.Format(kCreateKeyProcedure, {plain, plain});
    ExecuteStatement(sql, UserID);
    sql.Clear();
    sql.Format(kGrantKeyProcedure, {plain});
    ExecuteStatement(sql, UserID);
    Created = -1;
  }
  return true;
}

int32_t TIbDatabaseFactory::GenerateKey(const char* Name, int32_t Delta, int32_t) {
  // Works on a raw pool connection; both the normal path and a throw hand it back through
  // ReleaseConnection.
  dac::Connection* connection = GetPoolConnection();
  try {
    dac::ProcedureCall call;
    call.name = "sp_dgn_" + std::string(PlainIdentifier(Name ? Name : ""));
    call.params.push_back({dac::Param("delta"), dac::ParamDirection::Input});
    call.params.back().value.SetAsInteger(Delta);
    dac::ExecuteProcedure(*connection, call);
    // The key is read from a second parameter after delta; a call that leaves only the input
    // raises Error.
    if (call.params.size() < 2) throw Error("procedure " + call.name + " returned no key");
    const int32_t key = call.params[1].value.AsInteger();
    ReleaseConnection(connection);
    return key;
  } catch (...) {
    ReleaseConnection(connection);
    throw;
  }
}

}  // namespace velkor
