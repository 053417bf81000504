// A raw libpq connection to the test server in the database's own
// encoding (a plain libpq program sets none), the yardstick the benchmarks
// measure the module against.
#pragma once

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/PgTestServer.h"

namespace velkor::testsupport {

struct PgConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using RawConnection = std::unique_ptr<PGconn, PgConnDeleter>;

inline RawConnection RawPgConnect(const std::string& database = {}) {
  const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const std::string values[] = {PgEnv("VELKOR_PG_HOST"), PgEnv("VELKOR_PG_PORT"),
                                database.empty() ? PgEnv("VELKOR_PG_DATABASE") : database, PgEnv("VELKOR_PG_USER"),
                                PgEnv("VELKOR_PG_PASSWORD")};
  const char* v[] = {values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(),
                     values[4].c_str(), nullptr};
  RawConnection c(PQconnectdbParams(keys, v, 0));
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(std::string("connect: ") + PQerrorMessage(c.get()));
  return c;
}

// The benchmarks' table of `rows` rows (a int4, b int8, c float8, d text),
// made once per database; `primaryKey` indexes column a.
inline void EnsureBenchTable(const std::string& table, int rows, bool primaryKey, const std::string& database = {}) {
  RawConnection c = RawPgConnect(database);
  const auto exec = [&](const std::string& sql, ExecStatusType expected) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    if (PQresultStatus(r.get()) != expected) return std::unique_ptr<PGresult, void (*)(PGresult*)>(nullptr, PQclear);
    return r;
  };
  const auto count = exec("select count(*) from " + table, PGRES_TUPLES_OK);
  if (count && std::atoi(PQgetvalue(count.get(), 0, 0)) == rows) return;
  const std::string make = "drop table if exists " + table + "; create unlogged table " + table +
                           " as select i::int4 as a, i::int8 * 1000003 as b, i * 1.5::float8 as c,"
                           " 'text value ' || i as d from generate_series(1, " + std::to_string(rows) + ") i;" +
                           (primaryKey ? " alter table " + table + " add primary key (a);" : "") + " analyze " + table;
  if (!exec(make, PGRES_COMMAND_OK)) throw std::runtime_error("setup: " + std::string(PQerrorMessage(c.get())));
}

// A value's text as a plain libpq program reads it.
inline int64_t ToInt(const char* p, int n) {
  int64_t v = 0;
  std::from_chars(p, p + n, v);
  return v;
}

inline double ToDouble(const char* p, int n) {
  double v = 0;
  std::from_chars(p, p + n, v);
  return v;
}

}  // namespace velkor::testsupport
