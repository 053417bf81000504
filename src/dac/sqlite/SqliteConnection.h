// SqliteConnection: the connection driver of the "SQLite" provider, on the
// SQLite library: a database file, or a private in-memory database when
// the database name is empty or ":memory:".
//
// SQLite speaks UTF-8: statements, parameters and names are converted at
// this edge (a free path for ASCII). Statements outside an explicit
// transaction commit on their own (SQLite's autocommit); a streaming result
// keeps its read transaction until it has been read or is closed. SQLite
// runs other statements on the connection while a stream is open, so
// nothing is read ahead. Options: "StatementCache" (statements kept, 64 by
// default, 0 for none), "BusyTimeout" (milliseconds to wait for a locked
// database file, 5000 by default). The statement timeout stops a statement
// (or the stepping of one block of rows) that runs longer, through SQLite's
// progress handler; Interrupt stops it through sqlite3_interrupt. Every
// member is used under the layer's connection lock, except Interrupt and
// what it touches.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "dac/Driver.h"
#include "dac/StatementCache.h"
#include "dac/sqlite/SqliteStatement.h"
#include "util/Error.h"

namespace velkor::dac::sqlite {

class SqliteConnection : public ConnectionDriver {
 public:
  SqliteConnection() = default;
  ~SqliteConnection() override;

  void Connect(const ConnectSettings& settings) override;
  void Disconnect() override;
  bool Connected() const override { return db_ != nullptr; }
  bool CheckAlive() override { return db_ != nullptr; }
  void Interrupt() override;
  bool InTransaction() const override { return db_ && !sqlite3_get_autocommit(db_); }
  void Rollback() override;
  // Standard SQL plus [bracketed] and `backticked` names.
  const SqlLexicon& Lexicon() const override;
  void AppendPlaceholder(std::string& sql, int n) const override;
  bool NumberedPlaceholders() const override { return true; }
  ExecResult Execute(const Statement& statement) override;
  size_t PreparedCount() const override { return cache_.Count(); }

  // For the row sets.
  sqlite3* Handle() const { return db_; }
  // Changes whenever the database is closed; a statement of another
  // generation must not be stepped.
  uint64_t Generation() const { return generation_; }
  Error StatementError(sqlite3_stmt* statement, int code) const;
  // Starts the statement timeout of one run of sqlite3_step calls.
  void StartTimer();
  Error LostError(std::string_view what) const;
  // Whether the table's column is NOT NULL (names in UTF-8).
  bool NotNull(const std::string& table, const std::string& column) const;

 protected:
  // Opens the database at path (UTF-8; ":memory:" for a private one).
  void Open(const std::string& path, const ConnectSettings& settings);
  // Runs one statement whose SQL is UTF-8.
  ExecResult ExecuteUtf8(const std::string& sql, const Statement& statement);
  Error DatabaseError(int code) const;

 private:
  // A kept statement for sql no row set holds, or a new one.
  SharedStatement Prepare(const std::string& sql);
  sqlite3_stmt* Compile(const std::string& sql) const;
  // SQLite's progress handler: stops a statement past its deadline.
  static int OnProgress(void* self);

  sqlite3* db_ = nullptr;  // written under interruptLock_ too
  std::mutex interruptLock_;
  std::atomic<bool> interrupted_{false};
  std::chrono::milliseconds timeout_{0};  // 0: none
  std::chrono::steady_clock::time_point deadline_;
  bool timedOut_ = false;  // the progress handler stopped the last statement
  uint64_t generation_ = 0;
  // SQLite prepares locally: statements are kept from their first use.
  StatementCache<SharedStatement> cache_{64, false};
  std::string describe_;  // the connection for messages
};

}  // namespace velkor::dac::sqlite
