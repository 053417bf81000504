/*
 * Opens SQL Server connections and answers the dialect's catalogue and key questions. The
 * constructor sets FUseOle, and SetupConnection passes the optional authentication and provider
 * settings through and may clear it. Existence checks query sysobjects, SYSINDEXES and syscolumns
 * through a pooled query. CreateGenerator makes the sequence seq_<name>, which GenerateKey draws
 * with NEXT VALUE FOR.
 */
#include "factory/TMSDatabaseFactory.h"

#include <string>
#include <string_view>
#include <utility>

#include "factory/FieldTypeTable.h"
#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor {

namespace {

constexpr std::string_view kTableExists = "select NAME from sysobjects where NAME = '%s' AND xtype = 'U'";
constexpr std::string_view kIndexExists = "select NAME from SYSINDEXES where NAME = '%s'";
constexpr std::string_view kColumnExists =
    "select name from syscolumns where (name = '%s') and (id in (Select ID From sysobjects Where (name = '%s') and "
    "(xtype = 'U')))";
constexpr std::string_view kSequenceExists = "select sys.sequences.name from sys.sequences where name = 'seq_%s'";
constexpr std::string_view kCreateSequence = "create sequence seq_%s start with 101";
constexpr std::string_view kNextKey = "SELECT NEXT VALUE FOR seq_";

constexpr FieldTypeRow kMsFieldTypeRows[] = {{1, "smallint NULL"},  {2, "int"},          {4, "bigint NULL"},
                                             {5, "bigint NULL"},    {6, "float(53) NULL"}, {12, "image NULL"},
                                             {14, "datetime NULL"}, {15, "datetime NULL"}, {16, "datetime NULL"}};
// Every code the rows do not name is text (3 too, unlike the core's table).
constexpr FieldTypeTable kMsFieldTypes{kMsFieldTypeRows, nullptr, "VarChar(", ") NULL", "int NULL"};

// A connection option of the parameter text: its value with the prefix in
// front unless it begins with it already (letters compared exactly);
// empty when the key is absent.
std::string Prefixed(const std::string& Value, std::string_view Prefix) {
  // Traced: "MSOLEDB" becomes "prMSOLEDB", "prAuto" stays as it is, and an empty value stays
  // empty, so the option is left unset.
  if (Value.empty() || Value.starts_with(Prefix)) return Value;
  return std::string(Prefix) + Value;
}

std::string UpperName(const char* Name) {
  TLocalText<64> upper;
  upper.Add(std::string_view(Name ? Name : ""));
  upper.Upper();
  return std::string(upper.View());
}

// Opens SQL on Query and answers whether it found a row.
bool OpenFindsRow(TPoolQuery& Query, const TText& SQL) {
  Query.SetSQL(SQL.View());
  Query.Open();
  return !Query.IsEmpty();
}

}  // namespace

TMSDatabaseFactory::TMSDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses)
    : TSqlDatabaseFactory(ADbSet, std::move(AParams), AClasses) {
  // COM use is assumed until SetupConnection meets a provider that does not need it; nothing here
  // sets it back to true.
  FUseOle = true;
}

ComPtr<TSqlDatabaseFactory> TMSDatabaseFactory::Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                                       const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(new TMSDatabaseFactory(ADbSet, std::move(AParams), AClasses));
}

std::unique_ptr<TPoolConnection> TMSDatabaseFactory::SetupConnection() {
  auto connection = std::make_unique<TPoolConnection>();
  connection->ProviderName = "SQL Server";
  connection->Server = FServer;
  connection->Database = FDataBase;
  connection->Username = FUserName;
  connection->Password = FPassword;
  const std::string authentication = Prefixed(ParamValue("Authentication"), "au");
  if (!authentication.empty()) connection->SetOption("Authentication", authentication);
  const std::string provider = Prefixed(ParamValue("MSProvider"), "pr");
  if (!provider.empty()) {
    connection->SetOption("Provider", provider);
    // The prefix test is case-sensitive but this comparison is not: "prauto" keeps FUseOle, while
    // "PRAUTO" becomes "prPRAUTO" and clears it.
    if (!SameTextWin1251(provider, "prAuto") && !SameTextWin1251(provider, "prMSOLEDB")) FUseOle = false;
  }
  connection->Connect();
  return connection;
}

void TMSDatabaseFactory::GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) {
  AddFieldTypeSQL(kMsFieldTypes, TypeCode, Size, Text);
}

bool TMSDatabaseFactory::ObjectExists(const char* Name, int32_t Kind, int32_t UserID) {
  const std::string name = UpperName(Name);
  TLocalText<512> sql;
  // Kind 0 user table, 1 index, 2 column as "TABLE.COLUMN" split at the first dot with the column
  // bound first; procedures (3) and any other kind answer false without a query.
  switch (Kind) {
    case 0:
      sql.Format(kTableExists, {LiteralText(name)});
      break;
    case 1:
      sql.Format(kIndexExists, {LiteralText(name)});
      break;
    case 2: {
      const size_t dot = name.find('.');
      if (dot == std::string::npos) return false;
      sql.Format(kColumnExists, {LiteralText(name.substr(dot + 1)), LiteralText(name.substr(0, dot))});
      break;
    }
    default:
      return false;
  }
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  return OpenFindsRow(*query, sql);
}

bool TMSDatabaseFactory::CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) {
  const std::string name = UpperName(Name);
  TLocalText<256> sql;
  sql.Format(kSequenceExists, {LiteralText(name)});
  bool exists = false;
  {
    // The lookup's pooled query is released at the end of this block, before the create statement
    // runs.
    std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
    exists = OpenFindsRow(*query, sql);
  }
  // An existing sequence leaves Created 0. Otherwise the sequence is created to start at 101 and
  // Created becomes -1. The result is true either way.
  if (exists) {
    Created = 0;
    return true;
  }
  sql.Format(kCreateSequence, {PlainIdentifier(name)}, true);
  ExecuteStatement(sql, UserID);
  Created = -1;
  return true;
}

int32_t TMSDatabaseFactory::GenerateKey(const char* Name, int32_t, int32_t UserID) {
  TLocalText<128> sql;
  sql.Add(kNextKey);
  sql.Add(PlainIdentifier(Name ? Name : ""));
  std::unique_ptr<TPoolQuery> query = CreateUniQuery(UserID);
  // Delta is ignored, so each call advances the sequence by one; right after CreateGenerator the
  // first key is 101. A query that returns no row raises Error.
  if (!OpenFindsRow(*query, sql)) throw Error("no key drawn from sequence seq_" + std::string(Name ? Name : ""));
  return query->GetField(0).AsInteger();
}

}  // namespace velkor
