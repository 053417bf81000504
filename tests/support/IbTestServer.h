// The Firebird server of scripts/fb, as the VELKOR_FB_* variables of
// `eval "$(scripts/fb start)"` describe it, and local database files for
// the in-process engine. Shared by the tests and the benchmarks; a missing
// variable raises, so a test fails instead of skipping.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dac/Connection.h"
#include "dac/DriverTable.h"

namespace velkor::testsupport {

inline std::string FbEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set: run eval \"$(scripts/fb start)\"");
  return value;
}

// "host/port" of the server.
inline std::string FbServer() { return FbEnv("VELKOR_FB_HOST") + "/" + FbEnv("VELKOR_FB_PORT"); }

// The creation lines of a new database.
inline std::string FbCreationLines(std::string_view charset = "win1251") {
  std::string password;
  for (char c : FbEnv("VELKOR_FB_PASSWORD")) {
    if (c == '\'') password += '\'';
    password += c;
  }
  return "user '" + FbEnv("VELKOR_FB_USER") + "' password '" + password + "' \r\npage_size 4096\r\ndefault character set " +
         std::string(charset);
}

// A data-access connection, configured but not connected: to the test
// database through the server, or (server empty) to database with the
// in-process engine.
inline std::unique_ptr<dac::Connection> FbConnection(const std::string& server, const std::string& database,
                                                     std::string_view charset = "win1251") {
  auto c = std::make_unique<dac::Connection>();
  c->ProviderName = "Interbase";
  c->Server = server;
  c->Database = database;
  c->Username = FbEnv("VELKOR_FB_USER");
  c->Password = FbEnv("VELKOR_FB_PASSWORD");
  c->SetOption("Charset", charset);
  return c;
}

// A new database file for the in-process engine in its own folder, removed
// with the object.
class FbLocalDatabase {
 public:
  explicit FbLocalDatabase(std::string_view charset = "utf8") {
    char dir[] = "/tmp/velkor-fblocal.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    file_ = dir_ + "/local.fdb";
    dac::ConnectSettings settings;
    settings.provider = "Interbase";
    settings.database = file_;
    dac::FindDriver("Interbase").createDatabase(settings, FbCreationLines(charset));
  }
  ~FbLocalDatabase() { std::filesystem::remove_all(dir_); }
  FbLocalDatabase(const FbLocalDatabase&) = delete;
  FbLocalDatabase& operator=(const FbLocalDatabase&) = delete;
  const std::string& File() const { return file_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string file_;
};

}  // namespace velkor::testsupport
