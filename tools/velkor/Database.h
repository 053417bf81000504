// One configured database as the shell holds it: the factory made from a
// parameter text, its identifier, and one session on it.
#pragma once

#include <string>

#include "ComPtr.h"

namespace velkor::shell {

class Database {
 public:
  // Makes the factory and a session; throws std::runtime_error with the
  // module's message (as UTF-8) when the factory cannot be made.
  Database(ISqlDatabaseSet& set, const std::string& paramText);
  // Empties the factory's pool: the set keeps factories until it goes.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  ISqlDatabaseFactory& Factory() const { return *factory_.Get(); }
  ISqlDatabase& Session() const { return *session_.Get(); }
  // The session's third face (ClearSQLLog); empty when it has none.
  ComPtr<ISqlDatabase3> Session3() const { return session_.As<ISqlDatabase3>(IID_ISqlDatabase3); }
  const std::string& Identifier() const { return identifier_; }
  const std::string& ParamText() const { return paramText_; }

 private:
  std::string paramText_;
  std::string identifier_;
  ComPtr<ISqlDatabaseFactory> factory_;
  ComPtr<ISqlDatabase> session_;
};

}  // namespace velkor::shell
