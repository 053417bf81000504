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

namespace velkor::dac::test {

class PgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VELKOR_PG_HOST", "VELKOR_PG_PORT", "VELKOR_PG_USER", "VELKOR_PG_PASSWORD",
                             "VELKOR_PG_DATABASE"}) {
      ASSERT_NE(std::getenv(name), nullptr) << name << " is not set; run: eval \"$(scripts/pg start)\"";
    }
  }

  static std::string Env(const char* name) { return std::getenv(name); }

  // A connection to the test database, not yet connected.
  static std::unique_ptr<Connection> Configure(std::string_view charset = "win1251") {
    auto c = std::make_unique<Connection>();
    c->ProviderName = "PostgreSQL";
    c->Server = Env("VELKOR_PG_HOST");
    c->Port = std::atoi(Env("VELKOR_PG_PORT").c_str());
    c->Database = Env("VELKOR_PG_DATABASE");
    c->Username = Env("VELKOR_PG_USER");
    c->Password = Env("VELKOR_PG_PASSWORD");
    c->SetOption("Charset", charset);
    return c;
  }

  static std::unique_ptr<Connection> Connect(std::string_view charset = "win1251") {
    auto c = Configure(charset);
    c->Connect();
    return c;
  }

  static void Exec(Connection& c, const std::string& sql) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.Execute();
  }

  // The first column of the first row as text.
  static std::string Scalar(Connection& c, const std::string& sql) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.Open();
    return q.GetField(0).AsString();
  }
};

}  // namespace velkor::dac::test
