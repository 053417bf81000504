// The throwaway test server of scripts/pg, as the VELKOR_PG_* variables of
// `eval "$(scripts/pg start)"` describe it. Shared by the tests and the
// benchmarks; a missing variable raises, so a test fails instead of skipping.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dac/Connection.h"
#include "dac/Query.h"

namespace velkor::testsupport {

inline std::string PgEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set: run eval \"$(scripts/pg start)\"");
  return value;
}

// "host:port" of the server, as a factory's "Server" key takes it.
inline std::string PgServer() { return PgEnv("VELKOR_PG_HOST") + ":" + PgEnv("VELKOR_PG_PORT"); }

// A factory's parameter text for the server (or another "Server" value),
// lines ended by `eol`, with `extra` (complete lines) appended.
inline std::string PgParamText(std::string_view extra = {}, std::string_view eol = "\r\n",
                               const std::string& server = {}) {
  std::string text = "Provider=PostgreSQL";
  const auto line = [&](std::string_view name, const std::string& value) {
    text.append(eol).append(name).append("=").append(value);
  };
  line("Server", server.empty() ? PgServer() : server);
  line("DataBase", PgEnv("VELKOR_PG_DATABASE"));
  line("UserName", PgEnv("VELKOR_PG_USER"));
  line("Password", PgEnv("VELKOR_PG_PASSWORD"));
  text.append(eol).append(extra);
  return text;
}

// A data-access connection to the server, configured but not connected;
// to the test database unless another is named.
inline std::unique_ptr<dac::Connection> PgConnection(std::string_view charset = "win1251",
                                                     const std::string& database = {}) {
  auto c = std::make_unique<dac::Connection>();
  c->ProviderName = "PostgreSQL";
  c->Server = PgEnv("VELKOR_PG_HOST");
  c->Port = std::atoi(PgEnv("VELKOR_PG_PORT").c_str());
  c->Database = database.empty() ? PgEnv("VELKOR_PG_DATABASE") : database;
  c->Username = PgEnv("VELKOR_PG_USER");
  c->Password = PgEnv("VELKOR_PG_PASSWORD");
  c->SetOption("Charset", charset);
  return c;
}

// The name of a database in the WIN1251 encoding on the test server, made
// on first use (tests running at the same time may race to make it).
inline std::string PgWin1251Database() {
  const std::string name = PgEnv("VELKOR_PG_DATABASE") + "_win1251";
  auto c = PgConnection();
  c->Connect();
  const auto exists = [&] {
    dac::Query q;
    q.SetConnection(c.get());
    q.SetSQL("select 1 from pg_database where datname = '" + name + "'");
    q.Open();
    return !q.IsEmpty();
  };
  if (exists()) return name;
  try {
    dac::Query q;
    q.SetConnection(c.get());
    q.SetSQL("create database " + name + " encoding 'WIN1251' lc_collate 'C' lc_ctype 'C' template template0");
    q.Execute();
  } catch (const std::exception&) {
    if (!exists()) throw;
  }
  return name;
}

}  // namespace velkor::testsupport
