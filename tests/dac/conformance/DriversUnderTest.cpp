// The drivers the conformance suite runs on, one row each.
#include "DriverUnderTest.h"
#include "support/PgTestServer.h"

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

}  // namespace

const std::vector<const DriverUnderTest*>& DriversUnderTest() {
  static const DriverUnderTest drivers[] = {PostgreSql()};
  static const std::vector<const DriverUnderTest*> table = [] {
    std::vector<const DriverUnderTest*> rows;
    for (const DriverUnderTest& d : drivers) rows.push_back(&d);
    return rows;
  }();
  return table;
}

}  // namespace velkor::dac::conformance
