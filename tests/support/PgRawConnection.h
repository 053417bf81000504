// A raw libpq connection to the test server (client encoding WIN1251), the
// yardstick the benchmarks measure the module against.
#pragma once

#include <libpq-fe.h>

#include <charconv>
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

inline RawConnection RawPgConnect() {
  const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", nullptr};
  const std::string values[] = {PgEnv("VELKOR_PG_HOST"), PgEnv("VELKOR_PG_PORT"), PgEnv("VELKOR_PG_DATABASE"),
                                PgEnv("VELKOR_PG_USER"), PgEnv("VELKOR_PG_PASSWORD"), "WIN1251"};
  const char* v[] = {values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(),
                     values[4].c_str(), values[5].c_str(), nullptr};
  RawConnection c(PQconnectdbParams(keys, v, 0));
  if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(std::string("connect: ") + PQerrorMessage(c.get()));
  return c;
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
