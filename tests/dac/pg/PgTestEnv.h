// The test server: VELKOR_PG_* from `eval "$(scripts/pg start)"`. Tests
// fail (not skip) when the variables are missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/DacStatements.h"
#include "support/PgTestServer.h"

namespace velkor::dac::test {

class PgTest : public ::testing::Test {
 protected:
  static std::string Env(const char* name) { return testsupport::PgEnv(name); }

  // A connection to the test database, not yet connected.
  static std::unique_ptr<Connection> Configure(std::string_view charset = "win1251",
                                               const std::string& database = {}) {
    return testsupport::PgConnection(charset, database);
  }

  static std::unique_ptr<Connection> Connect(std::string_view charset = "win1251", const std::string& database = {}) {
    auto c = Configure(charset, database);
    c->Connect();
    return c;
  }

  static void Exec(Connection& c, const std::string& sql) { testsupport::Exec(c, sql); }
  static std::string Scalar(Connection& c, const std::string& sql) { return testsupport::Scalar(c, sql); }
};

}  // namespace velkor::dac::test
