// The kinds of log database the log table tests run on, one row each: a
// new database of its own per test, the parameter text of a factory on it,
// and a plain connection of the test's own for looking at what the factory
// wrote there.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dac/Connection.h"
#include "factory/TFactoryClasses.h"

namespace velkor::test {

class LogDatabase {
 public:
  virtual ~LogDatabase() = default;
  // A factory's parameter lines (ended by "\n").
  virtual std::string Params() const = 0;
  // The test's own connection to the database, connected.
  virtual dac::Connection& Admin() = 0;
  // Names of the database's tables and key objects (generators, sequences,
  // their procedures) in upper case, sorted.
  virtual std::vector<std::string> Objects() = 0;
};

struct LogDatabaseKind {
  std::string name;
  TFactoryMaker make;
  // What the first registration makes (upper case, sorted); empty for kinds
  // on which the tables are taken as present and made by hand.
  std::vector<std::string> made;
  // Rows are numbered by the log tables themselves (no generators).
  bool numbersRows;
  // The tables' ID is a primary key that the database enforces.
  bool keysEnforced;
  std::unique_ptr<LogDatabase> (*open)();
};

const std::vector<LogDatabaseKind>& LogDatabaseKinds();
inline void PrintTo(const LogDatabaseKind& Kind, std::ostream* os) { *os << Kind.name; }

// Every row of a statement on the connection, each cell as text or null.
std::vector<std::vector<std::optional<std::string>>> Rows(dac::Connection& Connection, const std::string& SQL);

}  // namespace velkor::test
