/*
 * Resolves a provider name to its driver by scanning a fixed table in order, comparing without
 * regard to case; a name that no row carries raises Error.
 */
#include "dac/DriverTable.h"

#include <array>

#include "dac/dbf/DbfProvider.h"
#include "dac/ib/IbProvider.h"
#include "dac/odbc/OdbcProvider.h"
#include "dac/pg/PgProvider.h"
#include "dac/sqlite/SqliteProvider.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac {

namespace {

// Two rows come from the odbc folder, so one driver folder may stand behind more than one provider
// name.
constexpr std::array<const Provider*, 6> kProviders = {&pg::kPgProvider,     &ib::kIbProvider,
                                                      &sqlite::kSqliteProvider, &dbf::kDbfProvider,
                                                      &odbc::kOdbcProvider, &odbc::kMsProvider};

}  // namespace

const Provider& FindDriver(std::string_view name) {
  for (const Provider* p : kProviders) {
    if (SameTextWin1251(p->name, name)) return *p;
  }
  throw Error("unknown data-access provider '" + std::string(name) + "'");
}

}  // namespace velkor::dac
