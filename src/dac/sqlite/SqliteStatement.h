// SqliteStatement: owns one prepared SQLite statement and finalizes it
// when its last holder lets go: the connection's statement cache and each
// row set reading from it share it (dac/StatementCache.h, Lend). Whoever
// has run it resets it before letting go, so a statement at rest holds no
// read transaction and no bound values.
#pragma once

#include <memory>

#include <sqlite3.h>

namespace velkor::dac::sqlite {

class SqliteStatement {
 public:
  explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
  ~SqliteStatement() { sqlite3_finalize(statement_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  sqlite3_stmt* Get() const { return statement_; }
  // Back to rest after a run: reset, bindings cleared.
  void Rest() const {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

 private:
  sqlite3_stmt* statement_;
};

using SharedStatement = std::shared_ptr<SqliteStatement>;

}  // namespace velkor::dac::sqlite
