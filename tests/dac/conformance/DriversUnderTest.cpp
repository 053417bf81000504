// The drivers the conformance suite runs on, one row each.
#include "DriverUnderTest.h"
#include "support/PgTestServer.h"
#include "support/TempDir.h"

namespace velkor::dac::conformance {

namespace {

DriverUnderTest PostgreSql() {
  DriverUnderTest d;
  d.name = "PostgreSQL";
  d.can.schemas = true;
  d.configure = [](std::string_view charset) { return testsupport::PgConnection(charset); };
  d.charsets = {"win1251", "UTF8"};
  d.types.blob = "bytea";
  d.series = [](int n) { return "select i from generate_series(1, " + std::to_string(n) + ") i"; };
  return d;
}

// The server-less driver: a database file of the run's own (a file, not
// ":memory:", so that two connections see one database).
DriverUnderTest Sqlite() {
  static const testsupport::TempDir folder;
  DriverUnderTest d;
  d.name = "SQLite";
  d.configure = [](std::string_view) {
    auto c = std::make_unique<Connection>();
    c->ProviderName = "SQLite";
    c->Database = folder.File("conformance.db");
    return c;
  };
  d.types.memo = "text";
  d.series = [](int n) {
    return "with recursive s(i) as (select 1 union all select i + 1 from s where i < " + std::to_string(n) +
           ") select i from s";
  };
  return d;
}

}  // namespace

const std::vector<const DriverUnderTest*>& DriversUnderTest() {
  static const DriverUnderTest drivers[] = {PostgreSql(), Sqlite()};
  static const std::vector<const DriverUnderTest*> table = [] {
    std::vector<const DriverUnderTest*> rows;
    for (const DriverUnderTest& d : drivers) rows.push_back(&d);
    return rows;
  }();
  return table;
}

}  // namespace velkor::dac::conformance
