/*
 * Runs host statements through ODBC on one connection. Execute picks out transaction statements by
 * their words and lets Transaction handle the plain ones with autocommit and SQLEndTran.
 * Everything else goes through Run, which gets a handle from Acquire, binds, executes under Wait
 * and collects row counts or a row set. Wait publishes the handle and a deadline under
 * interruptLock_ for Interrupt and the Watch thread. DiagError turns a failure into Error, looking
 * at an interrupt or a watchdog cancel before the driver's diagnostics.
 */
#include "dac/odbc/OdbcConnection.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "util/Win1251.h"

namespace velkor::dac::odbc {

namespace {

// The data source gets this long to end a statement at the statement
// timeout itself before the watchdog cancels the call.
constexpr std::chrono::seconds kWatchdogGrace{1};

bool IsAny(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return SameTextWin1251(word, w); });
}

}  // namespace

// Declared outside the unnamed namespace because the header forward-declares Verb for Transaction.
// Begin, Commit and Rollback are the plain forms the driver handles itself; BeginAsWritten and
// EndAsWritten are sent and only followed.
enum class Verb : uint8_t { Other, Begin, BeginAsWritten, Commit, Rollback, EndAsWritten };

namespace {

// A statement's verb, by its words.
Verb TransactionVerb(std::string_view sql, const SqlLexicon& lexicon) {
  const std::vector<std::string_view> w = SqlWords(sql, lexicon);
  if (w.empty()) return Verb::Other;
  // plain means nothing, or only transaction, tran or work, after the first word; w[1] is read
  // only when w has more than one word.
  const bool plain = w.size() == 1 || IsAny(w[1], {"transaction", "tran", "work"});
  if (IsAny(w[0], {"begin"})) {
    // "begin" and "begin work" give Begin. "begin immediate" and "begin transaction t1" give
    // BeginAsWritten. "begin insert ..." gives Other, so a block that starts with begin is sent
    // untouched.
    if (w.size() <= 2 && plain) return Verb::Begin;
    return IsAny(w[1], {"transaction", "tran", "work", "isolation", "read", "deferrable", "not", "deferred",
                        "immediate", "exclusive", "distributed"})
               ? Verb::BeginAsWritten
               : Verb::Other;
  }
  if (IsAny(w[0], {"start"})) {
    // "start transaction" gives Begin, "start transaction read only" gives BeginAsWritten, and
    // start without transaction as its second word gives Other.
    if (w.size() < 2 || !IsAny(w[1], {"transaction"})) return Verb::Other;
    return w.size() == 2 ? Verb::Begin : Verb::BeginAsWritten;
  }
  // "commit" and "end work" give Commit; three or more words, or a second word other than
  // transaction, tran or work, give EndAsWritten.
  if (IsAny(w[0], {"commit", "end"})) return w.size() <= 2 && plain ? Verb::Commit : Verb::EndAsWritten;
  if (IsAny(w[0], {"rollback", "abort"}) && w.size() <= 2 && plain) return Verb::Rollback;
  return Verb::Other;  // "rollback to savepoint ..." and the like stay inside the transaction
}

// Link failures: the connection is gone, whatever the driver.
bool IsLinkFailure(std::string_view state) { return state == "08S01" || state == "08003" || state == "08007"; }

// States after which a kept statement is run again once, freshly prepared:
// the server dropped or invalidated its prepared copy.
bool IsStale(std::string_view state) { return state == "0A000" || state == "26000"; }

SQLCHAR* Chars(std::string_view s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.data())); }
SQLINTEGER Length(std::string_view s) { return static_cast<SQLINTEGER>(s.size()); }

struct Diagnostics {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;  // the records' messages, one a line
};

Diagnostics ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  Diagnostics d;
  std::vector<SQLCHAR> text(1024);
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN r = SQLGetDiagRec(type, handle, record, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
    // length is the full size of the message, so a truncated one is read again into a bigger
    // buffer: a 1500-byte message makes a 1501-byte buffer for the same record.
    if (r == SQL_SUCCESS_WITH_INFO && static_cast<size_t>(length) >= text.size()) {
      text.resize(static_cast<size_t>(length) + 1);
      r = SQLGetDiagRec(type, handle, record, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                        &length);
    }
    // SQL_NO_DATA after the last record, or any failure, ends the loop; with no records, state and
    // message stay empty.
    if (!SQL_SUCCEEDED(r)) break;
    if (record == 1) {
      d.state = reinterpret_cast<const char*>(state);
      d.native = native;
    }
    std::string message(reinterpret_cast<const char*>(text.data()));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ' || message.back() == ';')) {
      message.pop_back();
    }
    if (!d.message.empty()) d.message += '\n';
    d.message += message;
  }
  return d;
}

}  // namespace

OdbcConnection::~OdbcConnection() { Close(); }

void OdbcConnection::Connect(const ConnectSettings& settings) {
  Close();
  timeout_ = std::max(settings.statementTimeout, 0);
  describe_ = flavour_.describe(settings);
  text_ = ClientText(!ClientText::NamesWin1251(settings.Option("Charset")));
  const std::string connection = flavour_.connectionString(settings, text_.Utf8());
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    throw Error("cannot start the ODBC driver manager for " + describe_, "HY001", 0, true);
  }
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    Close();
    throw Error("cannot make an ODBC connection handle for " + describe_, "HY001", 0, true);
  }
  if (settings.connectTimeout > 0) {
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(settings.connectTimeout)), 0);
  }
  const SQLRETURN r = SQLDriverConnect(dbc_, nullptr, Chars(connection), static_cast<SQLSMALLINT>(connection.size()),
                                       nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) {
    // Diagnostics are read before Close frees dbc_; a driver that leaves no state gets 08001.
    const Diagnostics d = ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
    Close();
    const std::string state = d.state.empty() ? "08001" : d.state;
    throw Error("cannot connect to " + describe_ + ": " + text_.HostString(d.message) + " [SQLSTATE " + state + "]",
                state, d.native, true);
  }
  connected_ = true;
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &getData_, 0, nullptr))) getData_ = 0;
  SQLUSMALLINT activities = 0;
  // Only exactly 1 makes a one-statement driver; 0, which ODBC uses for no limit or unknown, does
  // not, and neither does a failing query.
  oneStatement_ = SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &activities, 0, nullptr)) &&
                  activities == 1;
  const std::string cache = settings.Option("StatementCache");
  // Without the option the capacity is 64; strtol turns a non-number into 0, and a negative value
  // is raised to 0.
  cache_.SetCapacity(cache.empty() ? 64 : static_cast<size_t>(std::max(0L, std::strtol(cache.c_str(), nullptr, 10))));
  if (timeout_ > 0) StartWatchdog();
}

void OdbcConnection::Disconnect() { Close(); }

// Kept statements are freed first, while the connection has them; those a
// stale row set still holds go with SQLDisconnect.
// Drivers refuse to disconnect in the middle of a manual-commit
// transaction (SQLite's: 25000), so a healthy one is rolled back first.
void OdbcConnection::Close() {
  // The watchdog is joined first, so it cannot SQLCancel a handle that is freed below.
  StopWatchdog();
  // Decided before MarkBroken clears connected_: a connection already marked broken, as after a
  // watchdog cancel, gets no rollback.
  const bool rollback = connected_ && transaction_ == HostTransaction::Manual;
  cache_.Clear();
  MarkBroken();
  transaction_ = HostTransaction::None;
  if (dbc_ != SQL_NULL_HDBC) {
    if (rollback) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  if (env_ != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }
}

void OdbcConnection::MarkBroken() {
  connected_ = false;
  stream_.Clear();
  ++generation_;
}

bool OdbcConnection::Dead() {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return dbc_ != SQL_NULL_HDBC && SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

bool OdbcConnection::CheckAlive() {
  if (!connected_) return false;
  if (Dead()) {
    MarkBroken();
    return false;
  }
  return true;
}

void OdbcConnection::AppendPlaceholder(std::string& sql, int) const { sql += '?'; }

ExecResult OdbcConnection::Execute(const Statement& statement) {
  stream_.Free();
  if (!connected_) throw LostError("connection is not connected");
  const Verb verb = TransactionVerb(statement.sql, flavour_.lexicon);
  // Only a statement without parameters can be one the driver handles itself; when Transaction
  // handles it, nothing is sent and an empty result is answered.
  if (statement.params.empty() && Transaction(verb)) return {};
  OdbcParams params(statement.params, text_);
  ExecResult result = Run(text_.ToClient(statement.sql, sql_), params, statement.streaming, true);
  // In a Manual transaction, statements sent as written never change the state; only SQLEndTran
  // ends it. Otherwise the verb is followed after a successful run: a begin with options starts a
  // Server transaction, and any commit, end or full rollback ends it.
  if (transaction_ != HostTransaction::Manual) {
    switch (verb) {
      case Verb::BeginAsWritten: transaction_ = HostTransaction::Server; break;
      case Verb::Commit: case Verb::Rollback: case Verb::EndAsWritten: transaction_ = HostTransaction::None; break;
      default: break;
    }
  }
  return result;
}

bool OdbcConnection::Transaction(Verb verb) {
  // Autocommit goes off before the state changes, so a failing SetAutocommit leaves the host
  // outside a transaction.
  if (verb == Verb::Begin && transaction_ == HostTransaction::None) {
    SetAutocommit(false);
    transaction_ = HostTransaction::Manual;
    return true;
  }
  if (transaction_ != HostTransaction::Manual) return false;
  if (verb == Verb::Begin) return true;  // already in one; data sources only warn
  if (verb == Verb::Commit) EndTransaction(SQL_COMMIT);
  else if (verb == Verb::Rollback) EndTransaction(SQL_ROLLBACK);
  else return false;
  return true;
}

// A failed commit leaves the transaction open for the host (or the pool)
// to roll back; the data source may have ended it already, which a
// rollback then finds harmless.
void OdbcConnection::EndTransaction(SQLSMALLINT completion) {
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion))) throw DiagError(SQL_HANDLE_DBC, dbc_);
  SetAutocommit(true);
  transaction_ = HostTransaction::None;
}

void OdbcConnection::SetAutocommit(bool on) {
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0))) {
    throw DiagError(SQL_HANDLE_DBC, dbc_);
  }
}

void OdbcConnection::Interrupt() {
  // Runs on another thread; the lock keeps running_ from being cleared or replaced while SQLCancel
  // uses it.
  std::lock_guard lock(interruptLock_);
  interrupted_ = true;
  if (running_ != SQL_NULL_HSTMT) SQLCancel(running_);
}

void OdbcConnection::Rollback() {
  stream_.Free();
  if (!connected_) throw LostError("connection is not connected");
  if (transaction_ == HostTransaction::Manual) {
    EndTransaction(SQL_ROLLBACK);
    return;
  }
  // Without a Manual transaction the state is cleared before the statement runs, so even a failing
  // rollback leaves the host outside a transaction; it is sent without a retry.
  transaction_ = HostTransaction::None;
  OdbcParams none({}, text_);
  Run("rollback", none, false, false);
}

OdbcConnection::Waiting::Waiting(OdbcConnection& c, SQLHSTMT h) : c_(c) {
  std::lock_guard lock(c_.interruptLock_);
  c_.running_ = h;
  // Cleared for each call, so DiagError blames the watchdog only for the call it cancelled.
  c_.timedOut_ = false;
  if (c_.timeout_ > 0) {
    // Each call moves the deadline to now plus the timeout plus the grace: a 30 s timeout gives 31
    // s. Only an idle watchdog is woken; a sleeping one finds the later deadline when it wakes.
    c_.deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(c_.timeout_) + kWatchdogGrace;
    if (c_.watchIdle_) c_.watch_.notify_one();
  }
}

OdbcConnection::Waiting::~Waiting() {
  std::lock_guard lock(c_.interruptLock_);
  c_.running_ = SQL_NULL_HSTMT;
}

void OdbcConnection::StartWatchdog() {
  stopWatch_ = false;
  watchdog_ = std::thread(&OdbcConnection::Watch, this);
}

void OdbcConnection::StopWatchdog() {
  if (!watchdog_.joinable()) return;
  {
    std::lock_guard lock(interruptLock_);
    stopWatch_ = true;
  }
  watch_.notify_one();
  watchdog_.join();
}

// Sleeps while no call waits, else until the running call's deadline (a
// later call moves it on, so calls in a row wake the watchdog about once
// per timeout, not once each); cancels a call still running at its
// deadline.
void OdbcConnection::Watch() {
  std::unique_lock lock(interruptLock_);
  while (!stopWatch_) {
    // running_ is tested under the same lock Waiting sets it under. A call that starts between the
    // test and the wait therefore still wakes the watchdog through watchIdle_.
    if (running_ == SQL_NULL_HSTMT) {
      watchIdle_ = true;
      watch_.wait(lock);
      watchIdle_ = false;
    } else if (std::chrono::steady_clock::now() < deadline_) {
      watch_.wait_until(lock, deadline_);
    } else {
      timedOut_ = true;
      SQLCancel(running_);
      running_ = SQL_NULL_HSTMT;  // cancelled once
    }
  }
}

Error OdbcConnection::TimeoutError(bool lost, std::string_view reason) {
  std::string text = "the statement ran longer than the statement timeout of " + std::to_string(timeout_) + " s";
  if (!reason.empty()) text += ": " + std::string(reason);
  text += " (" + describe_ + ")";
  return Error(text, "57014", 0, lost);
}

ExecResult OdbcConnection::Run(std::string_view sql, OdbcParams& params, bool streaming, bool retry) {
  bool prepared = false, kept = false;
  StatementRef statement = Acquire(sql, params.TypeKey(), prepared, kept);
  const SQLHSTMT h = statement->Handle();
  SQLRETURN r = params.Bind(h);
  const auto execute = [&] { return prepared ? SQLExecute(h) : SQLExecDirect(h, Chars(sql), Length(sql)); };
  if (SQL_SUCCEEDED(r)) r = Wait(h, execute);
  // SQL_NO_DATA, as from an update or delete that touched no rows, counts as success here.
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO && r != SQL_NO_DATA) {
    // The generation is taken before DiagError, which bumps it when the link is lost. A stale
    // statement is retried only on a live connection, only once (retry false), and only when it
    // came from the cache.
    const uint64_t generation = generation_;
    Error error = DiagError(SQL_HANDLE_STMT, h);
    if (retry && kept && generation == generation_ && IsStale(error.sqlState())) {
      cache_.Remove(sql, params.TypeKey());
      // With the cache entry removed, this copy is the last reference to the stale handle; it is
      // dropped before the rerun acquires another.
      statement.reset();
      return Run(sql, params, streaming, false);
    }
    throw error;
  }
  SQLSMALLINT columns = 0;
  int64_t affected = 0;
  // A batch may answer row counts before its first result set.
  for (;;) {
    // A failing SQLNumResultCols counts as no result set. Counts of -1 (unknown) are not added, so
    // a batch of two inserts of 1 and 3 rows with no select answers affected 4.
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &columns)) || columns > 0) break;
    SQLLEN count = 0;
    if (SQL_SUCCEEDED(SQLRowCount(h, &count)) && count > 0) affected += count;
    r = Wait(h, [&] { return SQLMoreResults(h); });
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) throw DiagError(SQL_HANDLE_STMT, h);
  }
  if (columns == 0) {
    SQLFreeStmt(h, SQL_CLOSE);
    return {nullptr, affected};
  }
  return Rows(std::move(statement), columns, affected, streaming);
}

ExecResult OdbcConnection::Rows(StatementRef statement, SQLSMALLINT columns, int64_t affected, bool streaming) {
  // The stream keeps a reference to the statement, so while it reads, Acquire does not hand out
  // that kept handle.
  if (streaming) return {std::make_unique<OdbcStreamRows>(*this, std::move(statement), columns), affected};
  OdbcCursor cursor(*this, *statement, columns);
  auto rows = std::make_unique<OdbcResultRows>(*this, cursor);
  // A buffered result answers the number of rows it holds, not the batch's earlier row counts.
  const auto count = static_cast<int64_t>(rows->HeldRows());
  return {std::move(rows), count};
}

StatementRef OdbcConnection::Acquire(std::string_view sql, std::string_view types, bool& prepared, bool& kept) {
  if (StatementRef* found = cache_.Find(sql, types)) {
    // One a stream still reads from cannot run again until the stream ends.
    if (found->use_count() == 1) {
      prepared = kept = true;
      return *found;
    }
    return Allocate();
  }
  if (!cache_.ShouldKeep(sql, types)) return Allocate();
  StatementRef statement = Allocate();
  const SQLHSTMT h = statement->Handle();
  // Preparing also waits on the data source, so Wait lets it be interrupted or timed out. A failed
  // prepare is never added to the cache.
  if (!SQL_SUCCEEDED(Wait(h, [&] { return SQLPrepare(h, Chars(sql), Length(sql)); }))) {
    throw DiagError(SQL_HANDLE_STMT, h);
  }
  cache_.Add(sql, types, statement);
  prepared = true;
  return statement;
}

StatementRef OdbcConnection::Allocate() {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle))) throw DiagError(SQL_HANDLE_DBC, dbc_);
  if (timeout_ > 0) {
    // Each handle carries the timeout so the data source can end the statement itself, a second
    // before the watchdog cancels it.
    SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_)), 0);
  }
  return std::make_shared<OdbcStatement>(*this, handle);
}

Error OdbcConnection::DiagError(SQLSMALLINT type, SQLHANDLE handle) {
  if (interrupted_) {
    MarkBroken();
    return LostError("connection is closed");
  }
  if (timedOut_) {
    MarkBroken();  // nothing more is asked of a data source that did not answer
    // MarkBroken has cleared connected_, so Close skips its rollback and only disconnects.
    Close();
    return TimeoutError(true, "the data source did not end it");
  }
  const Diagnostics d = ReadDiagnostics(type, handle);
  std::string text = d.message.empty() ? std::string("the ODBC driver reported a failure without a message")
                                       : text_.HostString(d.message);
  if (!d.state.empty()) text += " [SQLSTATE " + d.state + "]";
  const bool lost = IsLinkFailure(d.state) || Dead();
  // With a timeout set, HYT00 or 57014 on a live connection means the data source ended the
  // statement at its own timeout; the connection stays usable.
  if (!lost && timeout_ > 0 && (d.state == "HYT00" || d.state == "57014")) return TimeoutError(false, text);
  if (lost) {
    text += " (" + describe_ + ")";
    MarkBroken();
  }
  return Error(text, d.state, d.native, lost);
}

Error OdbcConnection::LostError(std::string_view what) const {
  return Error(std::string(what) + ": " + describe_, "08003", 0, true);
}

}  // namespace velkor::dac::odbc
