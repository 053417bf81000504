/*
 * Holds the provider rows and the legacy driver-name rows as constant arrays and exposes them as
 * spans. ResolveProviderName turns a parameter list into a provider name, and FindProvider then
 * matches that name against a table's rows. Both lookups compare names without regard to case in
 * Windows-1251 and take the first match, so row order decides between rows that differ only in
 * case.
 */
#include "entry/ProviderTable.h"

#include <array>

#include "factory/TDBFDatabaseFactory.h"
#include "factory/TIbDatabaseFactory.h"
#include "factory/TMSDatabaseFactory.h"
#include "factory/TODBCDatabaseFactory.h"
#include "factory/TPgDatabaseFactory.h"
#include "session/TIbDatabase.h"
#include "session/TMSDatabase.h"
#include "session/TPgDatabase.h"
#include "session/TSqlDatabase.h"
#include "sqllog/LogQueries.h"
#include "util/Win1251.h"

namespace velkor {

namespace {

// Every row here has a maker. The ODBC and DBF rows reuse the plain TSqlDatabase session class,
// while the three server dialects each have their own.
constexpr std::array kProviders{
    TProviderRow{"Interbase", &TIbDatabaseFactory::Create, {&TIbDatabase::Create, &CreatePoolQuery}},
    TProviderRow{"PostgreSQL", &TPgDatabaseFactory::Create, {&TPgDatabase::Create, &CreatePoolQuery}},
    TProviderRow{"SQL Server", &TMSDatabaseFactory::Create, {&TMSDatabase::Create, &CreatePoolQuery}},
    TProviderRow{"ODBC", &TODBCDatabaseFactory::Create, {&TSqlDatabase::Create, &CreatePoolQuery}},
    TProviderRow{"DBF", &TDBFDatabaseFactory::Create, {&TSqlDatabase::Create, &CreatePoolQuery}},
};

// Several old driver names lead to one provider. A DRIVER NAME not listed here is left as it is,
// so FindProvider still matches it when it is already a provider name such as "Interbase".
constexpr std::array kLegacyDrivers{
    TLegacyDriverRow{"INTRBASE", "Interbase"}, TLegacyDriverRow{"IBDAC", "Interbase"},
    TLegacyDriverRow{"IBGDS", "Interbase"},    TLegacyDriverRow{"PGDAC", "PostgreSQL"},
    TLegacyDriverRow{"PostgreSQL", "PostgreSQL"}, TLegacyDriverRow{"MSDAC", "SQL Server"},
    TLegacyDriverRow{"MSSQL", "SQL Server"},   TLegacyDriverRow{"PGDAC2", "PostgreSQL"},
    TLegacyDriverRow{"ODBC", "ODBC"},          TLegacyDriverRow{"DBF", "DBF"},
};

}  // namespace

const std::span<const TProviderRow> ProviderTable{kProviders};
const std::span<const TLegacyDriverRow> LegacyDriverTable{kLegacyDrivers};

void ResolveProviderName(const TTextList& Params, TText& Name) {
  // When "Provider" is found, DRIVER NAME is not consulted at all.
  if (Params.GetVal("Provider", Name, true)) return;
  // Its result is not checked. When neither key is present, Name stays empty, so no legacy row
  // replaces it.
  Params.GetVal("DRIVER NAME", Name, true);
  for (const TLegacyDriverRow& row : LegacyDriverTable) {
    if (SameTextWin1251(Name.View(), row.DriverName)) {
      // The legacy name is overwritten in place. The length is passed explicitly because a
      // string_view carries its length rather than a terminator.
      Name.Assign(row.Provider.data(), static_cast<int32_t>(row.Provider.size()));
      return;
    }
  }
}

// This is a linear scan in table order. For example, "postgresql" matches the row "PostgreSQL".
const TProviderRow* FindProvider(std::span<const TProviderRow> Table, std::string_view Name) {
  for (const TProviderRow& row : Table) {
    if (SameTextWin1251(Name, row.Name)) return &row;
  }
  return nullptr;
}

}  // namespace velkor
