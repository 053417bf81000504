#include "dac/DriverTable.h"

#include <array>

#include "dac/dbf/DbfProvider.h"
#include "dac/pg/PgProvider.h"
#include "dac/sqlite/SqliteProvider.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac {

namespace {

constexpr std::array<const Provider*, 3> kProviders = {&pg::kPgProvider, &sqlite::kSqliteProvider,
                                                      &dbf::kDbfProvider};

}  // namespace

const Provider& FindDriver(std::string_view name) {
  for (const Provider* p : kProviders) {
    if (SameTextWin1251(p->name, name)) return *p;
  }
  throw Error("unknown data-access provider '" + std::string(name) + "'");
}

}  // namespace velkor::dac
