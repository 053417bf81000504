// The data sources of scripts/odbc, as the VELKOR_ODBC_* variables of
// `eval "$(scripts/odbc start)"` name them: the PostgreSQL ODBC driver on the
// cluster of scripts/pg, in Windows-1251 (VELKOR_ODBC_PG_DSN) and in UTF-8
// (VELKOR_ODBC_PG_UTF8_DSN), and the SQLite ODBC driver on a file, in UTF-8
// (VELKOR_ODBC_SQLITE_DSN). Shared by the tests and the benchmarks; a
// missing variable raises, so a test fails instead of skipping.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dac/Connection.h"

namespace velkor::testsupport {

inline std::string OdbcEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set: run eval \"$(scripts/odbc start)\"");
  return value;
}

// A connection of the "ODBC" provider to the data source that `variable`
// names, speaking `charset`; not yet connected.
inline std::unique_ptr<dac::Connection> OdbcConnection(const char* variable, std::string_view charset) {
  auto c = std::make_unique<dac::Connection>();
  c->ProviderName = "ODBC";
  c->Server = OdbcEnv(variable);
  c->SetOption("Charset", charset);
  return c;
}

}  // namespace velkor::testsupport
