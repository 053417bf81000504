// The drivers the conformance suite runs on, one row each.
#include "DriverUnderTest.h"
#include "dac/ClientText.h"
#include "support/IbTestServer.h"
#include "support/OdbcTestServer.h"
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

// Firebird: over the network ("Interbase") and with the in-process engine
// on a file of its own ("InterbaseLocal").
DriverUnderTest Interbase(bool inProcess) {
  DriverUnderTest d;
  d.name = inProcess ? "InterbaseLocal" : "Interbase";
  d.can.procedures = true;
  d.can.databaseCreation = true;
  d.configure = [inProcess](std::string_view charset) {
    if (!inProcess) return testsupport::FbConnection(testsupport::FbServer(), testsupport::FbEnv("VELKOR_FB_DATABASE"), charset);
    static testsupport::FbLocalDatabase local;
    return testsupport::FbConnection({}, local.File(), charset);
  };
  d.charsets = {"win1251", "UTF8"};
  d.types.memo = "blob sub_type text";
  d.dual = " from rdb$database";
  d.begin = "set transaction";
  // Recursion goes 1024 deep at most: thousands of thousands.
  d.series = [](int n) {
    const std::string count = std::to_string(n);
    if (n <= 1000) {
      return "with recursive s(i) as (select 1 from rdb$database union all select i + 1 from s where i < " + count +
             ") select i from s";
    }
    return "with recursive k(i) as (select 0 from rdb$database union all select i + 1 from k where i < 999) "
           "select a.i * 1000 + b.i + 1 as i from k a cross join k b where a.i * 1000 + b.i < " + count;
  };
  return d;
}

// The ODBC driver on PostgreSQL's ODBC driver: the charset picks the data
// source that speaks it.
DriverUnderTest OdbcPostgreSql() {
  DriverUnderTest d;
  d.name = "OdbcPostgreSQL";
  d.configure = [](std::string_view charset) {
    return testsupport::OdbcConnection(
        ClientText::NamesWin1251(charset) ? "VELKOR_ODBC_PG_DSN" : "VELKOR_ODBC_PG_UTF8_DSN", charset);
  };
  d.charsets = {"win1251", "UTF8"};
  d.types.blob = "bytea";
  d.series = PostgreSql().series;
  return d;
}

// The ODBC driver on SQLite's ODBC driver, which speaks UTF-8 whatever the
// host asks for.
DriverUnderTest OdbcSqlite() {
  DriverUnderTest d;
  d.name = "OdbcSQLite";
  d.configure = [](std::string_view) { return testsupport::OdbcConnection("VELKOR_ODBC_SQLITE_DSN", "UTF8"); };
  d.series = Sqlite().series;
  return d;
}

// A folder of FoxPro tables of the run's own; statements run with SQLite's
// SQL over them. FoxPro 2 fields have no null flag (a blank field reads as
// null, a blank text as empty text), no NOT NULL and no date-and-time
// kind, and unique keys would need index files.
DriverUnderTest Dbf() {
  static const testsupport::TempDir folder;
  DriverUnderTest d = Sqlite();
  d.name = "DBF";
  d.can.keys = false;
  d.can.notNull = false;
  d.can.timestamps = false;
  d.can.textNulls = false;
  d.configure = [](std::string_view) {
    auto c = std::make_unique<Connection>();
    c->ProviderName = "DBF";
    c->Database = folder.Path();
    return c;
  };
  return d;
}

}  // namespace

const std::vector<const DriverUnderTest*>& DriversUnderTest() {
  static const DriverUnderTest drivers[] = {PostgreSql(),     Sqlite(),     Interbase(false), Interbase(true),
                                            OdbcPostgreSql(), OdbcSqlite(), Dbf()};
  static const std::vector<const DriverUnderTest*> table = [] {
    std::vector<const DriverUnderTest*> rows;
    for (const DriverUnderTest& d : drivers) rows.push_back(&d);
    return rows;
  }();
  return table;
}

}  // namespace velkor::dac::conformance
