/*
 * Opens one SQLite database handle and runs statements on it. Connect converts the name and calls
 * Open, which opens the file, installs the timeout's progress handler and sizes the busy wait and
 * statement cache from the options. ExecuteUtf8 lends a prepared statement, binds the parameters
 * and steps it once. A statement with result columns is then handed to a SqliteRowSet; any other
 * is reset and reports its change count. StatementError and DatabaseError turn result codes into
 * Error objects, telling an interrupt or timeout apart from a database error. db_ changes only
 * under interruptLock_, which Interrupt takes from other threads.
 */
#include "dac/sqlite/SqliteConnection.h"

#include <algorithm>
#include <cstdlib>

#include "dac/sqlite/SqliteRowSet.h"
#include "dac/sqlite/SqliteTypes.h"
#include "util/Win1251.h"

namespace velkor::dac::sqlite {

namespace {

// Empty option text gives fallback; otherwise the leading number is clamped at zero, so "-5" gives
// 0 and "abc" also gives 0 rather than the fallback.
int64_t OptionNumber(const ConnectSettings& settings, std::string_view name, int64_t fallback) {
  const std::string text = settings.Option(name);
  return text.empty() ? fallback : std::max<int64_t>(0, std::strtoll(text.c_str(), nullptr, 10));
}

constexpr SqlLexicon kSqliteLexicon{.bracketIdentifiers = true, .backtickIdentifiers = true};

// Only the primary code in the low byte is compared, so extended constraint codes, enabled in
// Open, also match.
bool IsConstraint(int code) { return (code & 0xFF) == SQLITE_CONSTRAINT; }

}  // namespace

SqliteConnection::~SqliteConnection() { Disconnect(); }

void SqliteConnection::Connect(const ConnectSettings& settings) {
  const std::string& name = settings.database;
  // sqlite3_open_v2 takes UTF-8, so only a real file name is converted; ":memory:" and an empty
  // name open a private in-memory database.
  Open(name.empty() || name == ":memory:" ? ":memory:" : ToUtf8(name), settings);
}

void SqliteConnection::Open(const std::string& path, const ConnectSettings& settings) {
  // Closing any earlier handle first keeps a reconnect from leaking it and bumps the generation
  // for old row sets.
  Disconnect();
  describe_ = settings.Describe();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle that carries the message; a null handle means none
    // could be allocated, and closing null is harmless.
    const std::string reason = db ? Utf8ToWin1251(sqlite3_errmsg(db)) : "out of memory";
    sqlite3_close_v2(db);
    throw Error("cannot open SQLite database '" + settings.database + "': " + reason, "08001", rc, true);
  }
  {
    // Publishing db_ under the lock lets a concurrent Interrupt see either null or the fully
    // opened handle.
    std::lock_guard lock(interruptLock_);
    db_ = db;
  }
  // Interrupted_ is reset only here, so an interrupt before this connection would otherwise turn
  // every later interrupt into a closed-connection error.
  interrupted_ = false;
  timeout_ = std::chrono::seconds(settings.statementTimeout);
  // The handler is checked about every 1000 virtual machine steps and only installed when a
  // timeout is set, so timeout 0 adds no cost.
  if (timeout_.count() > 0) sqlite3_progress_handler(db_, 1000, &SqliteConnection::OnProgress, this);
  // Extended codes carry an extra detail byte, which is why IsConstraint and StatementError mask
  // with 0xFF.
  sqlite3_extended_result_codes(db_, 1);
  // With the default, a locked file is retried for up to 5000 ms before SQLITE_BUSY; "0" turns the
  // wait off.
  sqlite3_busy_timeout(db_, static_cast<int>(OptionNumber(settings, "BusyTimeout", 5000)));
  cache_.SetCapacity(static_cast<size_t>(OptionNumber(settings, "StatementCache", 64)));
}

void SqliteConnection::Disconnect() {
  if (!db_) return;
  ++generation_;
  cache_.Clear();
  // Statements still lent to row sets keep the database until they are
  // returned (and then finalized).
  sqlite3* db = nullptr;
  {
    std::lock_guard lock(interruptLock_);
    // db_ is nulled under the lock before the close, so Interrupt cannot call sqlite3_interrupt on
    // a handle being closed.
    db = std::exchange(db_, nullptr);
  }
  sqlite3_close_v2(db);
}

void SqliteConnection::Interrupt() {
  std::lock_guard lock(interruptLock_);
  // The flag is set even without a handle and lasts until the next Open, so an interrupted
  // statement reports a lost connection.
  interrupted_ = true;
  if (db_) sqlite3_interrupt(db_);
}

void SqliteConnection::Rollback() {
  if (!db_) throw LostError("connection is not connected");
  // Restarting the deadline keeps one left over from an earlier statement from stopping the
  // rollback at once.
  StartTimer();
  const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw StatementError(nullptr, rc);
}

void SqliteConnection::StartTimer() {
  // Called before each run of sqlite3_step; without a timeout the handler is not installed, so
  // deadline_ may stay stale.
  timedOut_ = false;
  if (timeout_.count() > 0) deadline_ = std::chrono::steady_clock::now() + timeout_;
}

int SqliteConnection::OnProgress(void* self) {
  auto* c = static_cast<SqliteConnection*>(self);
  // A nonzero return makes SQLite abort with SQLITE_INTERRUPT; timedOut_ lets StatementError tell
  // this from Interrupt.
  if (std::chrono::steady_clock::now() < c->deadline_) return 0;
  c->timedOut_ = true;
  return 1;
}

const SqlLexicon& SqliteConnection::Lexicon() const { return kSqliteLexicon; }

void SqliteConnection::AppendPlaceholder(std::string& sql, int n) const {
  // Numbered form: n = 3 gives "?3", bound at index 3 by BindParams.
  sql += '?';
  sql += std::to_string(n);
}

ExecResult SqliteConnection::Execute(const Statement& statement) {
  return ExecuteUtf8(ToUtf8(statement.sql), statement);
}

SharedStatement SqliteConnection::Prepare(const std::string& sql) {
  // The lambda compiles only when the cache has no free statement for this SQL; the
  // SqliteStatement wrapper finalizes it when the last holder lets go.
  return cache_.Lend(sql, {}, [&] { return std::make_shared<SqliteStatement>(Compile(sql)); });
}

sqlite3_stmt* SqliteConnection::Compile(const std::string& sql) const {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
  if (rc != SQLITE_OK) throw DatabaseError(rc);
  // What follows the statement may only be blanks, semicolons or comments.
  const char* end = sql.data() + sql.size();
  // Each remaining piece is compiled and discarded: a null statement means only blanks or comments
  // remained, a real one means a second statement. "SELECT 1; -- end" passes, "SELECT 1; SELECT 2"
  // throws.
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &tail);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) {
      sqlite3_finalize(st);
      throw Error("SQLite runs one statement at a time: " + Utf8ToWin1251(sql.substr(0, 80)) + " (" + describe_ + ")");
    }
  }
  // Text holding only blanks or comments compiles without error to a null statement.
  if (!st) throw Error("the statement is empty (" + describe_ + ")");
  return st;
}

ExecResult SqliteConnection::ExecuteUtf8(const std::string& sql, const Statement& statement) {
  if (!db_) throw LostError("connection is not connected");
  SharedStatement st = Prepare(sql);
  int rc;
  try {
    BindParams(db_, st->Get(), statement.params);
    StartTimer();
    rc = sqlite3_step(st->Get());
  } catch (...) {
    st->Rest();
    throw;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    Error error = StatementError(st->Get(), rc);
    st->Rest();
    throw error;
  }
  // Result columns make a row set even when no row came back (rc SQLITE_DONE); the row set then
  // owns resetting the statement.
  if (sqlite3_column_count(st->Get()) > 0) {
    return {std::make_unique<SqliteRowSet>(*this, std::move(st), rc, statement.streaming), 0};
  }
  st->Rest();
  return {nullptr, sqlite3_changes64(db_)};
}

Error SqliteConnection::DatabaseError(int code) const {
  // Without a handle only SQLite's generic text for the code is available.
  std::string text = db_ ? Utf8ToWin1251(sqlite3_errmsg(db_)) : std::string(sqlite3_errstr(code));
  text += " [SQLite " + std::to_string(code) + "] (" + describe_ + ")";
  return Error(text, IsConstraint(code) ? "23000" : "", code, false);
}

Error SqliteConnection::StatementError(sqlite3_stmt*, int code) const {
  // Both stop causes arrive as SQLITE_INTERRUPT; Interrupt wins over the timeout, and an interrupt
  // with neither flag falls through as a database error.
  if ((code & 0xFF) == SQLITE_INTERRUPT) {
    if (interrupted_) return LostError("connection is closed");
    if (timedOut_) {
      // timeout_ is in milliseconds, so a setting of 30 s holds 30000 and prints 30.
      return Error("the statement ran longer than the statement timeout of " + std::to_string(timeout_.count() / 1000) +
                       " s: " + describe_,
                   "57014", code, false);
    }
  }
  // sqlite3_step leaves the statement's error in the database handle.
  return DatabaseError(db_ ? sqlite3_extended_errcode(db_) : code);
}

Error SqliteConnection::LostError(std::string_view what) const {
  return Error(std::string(what) + ": " + describe_, "08003", 0, true);
}

bool SqliteConnection::NotNull(const std::string& table, const std::string& column) const {
  int notNull = 0;
  // Any failure, such as an unknown table or a closed connection, answers false, treating the
  // column as nullable.
  if (!db_ || sqlite3_table_column_metadata(db_, nullptr, table.c_str(), column.c_str(), nullptr, nullptr, &notNull,
                                            nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  return notNull != 0;
}

}  // namespace velkor::dac::sqlite
