// The data sources of scripts/odbc (VELKOR_ODBC_*): the PostgreSQL ODBC
// driver on the test cluster in Windows-1251 and in UTF-8, and the SQLite
// ODBC driver on a file. Tests fail (not skip) when the variables are
// missing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/DacStatements.h"
#include "support/OdbcTestServer.h"
#include "util/Error.h"

namespace velkor::dac::test {

struct DataSource {
  const char* label;
  const char* variable;  // names the data source
  const char* charset;   // what the data source speaks
  bool postgres;         // else SQLite
};

inline const DataSource kDataSources[] = {
    {"PgWin1251", "VELKOR_ODBC_PG_DSN", "win1251", true},
    {"PgUtf8", "VELKOR_ODBC_PG_UTF8_DSN", "utf8", true},
    {"Sqlite", "VELKOR_ODBC_SQLITE_DSN", "utf8", false},
};

inline const DataSource kPgDataSources[] = {kDataSources[0], kDataSources[1]};

inline std::ostream& operator<<(std::ostream& out, const DataSource& d) { return out << d.label; }

// Test names of a parameterised suite: the data source's label.
inline std::string SourceLabel(const ::testing::TestParamInfo<DataSource>& info) { return info.param.label; }

using testsupport::OdbcEnv;

// A connection to the data source, not yet connected.
inline std::unique_ptr<Connection> ConfigureOdbc(const DataSource& d) {
  return testsupport::OdbcConnection(d.variable, d.charset);
}

inline std::unique_ptr<Connection> ConnectOdbc(const DataSource& d) {
  auto c = ConfigureOdbc(d);
  c->Connect();
  return c;
}

using testsupport::ErrorOf;
using testsupport::Exec;
using testsupport::Scalar;

inline bool Holds(const Error& e, const std::string& part) { return std::string(e.what()).find(part) != std::string::npos; }

class OdbcTest : public ::testing::TestWithParam<DataSource> {
 protected:
  const DataSource& Source() const { return GetParam(); }
  std::unique_ptr<Connection> Connect() const { return ConnectOdbc(GetParam()); }
};

}  // namespace velkor::dac::test
