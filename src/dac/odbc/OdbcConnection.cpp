#include "dac/odbc/OdbcConnection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "util/Win1251.h"

namespace velkor::dac::odbc {

namespace {

bool IsWin1251(std::string_view charset) {
  std::string plain;
  for (char c : charset) {
    if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain.empty() || plain == "win1251" || plain == "windows1251" || plain == "cp1251";
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Link failures: the connection is gone, whatever the driver.
bool IsLinkFailure(std::string_view state) { return state == "08S01" || state == "08003" || state == "08007"; }

// States after which a kept statement is run again once, freshly prepared:
// the server dropped or invalidated its prepared copy.
bool IsStale(std::string_view state) { return state == "0A000" || state == "26000"; }

SQLCHAR* Chars(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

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
    if (r == SQL_SUCCESS_WITH_INFO && static_cast<size_t>(length) >= text.size()) {
      text.resize(static_cast<size_t>(length) + 1);
      r = SQLGetDiagRec(type, handle, record, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                        &length);
    }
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
  describe_ = flavour_.describe(settings);
  utf8_ = !IsWin1251(settings.Option("Charset"));
  const std::string connection = flavour_.connectionString(settings, utf8_);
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
  const SQLRETURN r = SQLDriverConnect(dbc_, nullptr, Chars(connection), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) {
    const Diagnostics d = ReadDiagnostics(SQL_HANDLE_DBC, dbc_);
    Close();
    const std::string state = d.state.empty() ? "08001" : d.state;
    throw Error("cannot connect to " + describe_ + ": " + FromClient(d.message) + " [SQLSTATE " + state + "]", state,
                d.native, true);
  }
  connected_ = true;
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_GETDATA_EXTENSIONS, &getData_, 0, nullptr))) getData_ = 0;
  SQLUSMALLINT activities = 0;
  oneStatement_ = SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &activities, 0, nullptr)) &&
                  activities == 1;
  const std::string cache = settings.Option("StatementCache");
  cache_.SetCapacity(cache.empty() ? 64 : static_cast<size_t>(std::max(0L, std::strtol(cache.c_str(), nullptr, 10))));
}

void OdbcConnection::Disconnect() { Close(); }

// Kept statements are freed here; those a stale row set still holds go
// with SQLDisconnect, which frees every statement of the connection.
void OdbcConnection::Close() {
  MarkBroken();
  for (SQLHSTMT h : cache_.Clear()) SQLFreeHandle(SQL_HANDLE_STMT, h);
  if (dbc_ != SQL_NULL_HDBC) {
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
  stream_ = nullptr;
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
  if (stream_) stream_->ReadAhead();
  if (!connected_) throw LostError("connection is not connected");
  OdbcParams params(statement.params, utf8_);
  if (utf8_ && !IsAscii(statement.sql)) return Run(Win1251ToUtf8(statement.sql), params, statement.streaming, true);
  return Run(statement.sql, params, statement.streaming, true);
}

ExecResult OdbcConnection::Run(const std::string& sql, OdbcParams& params, bool streaming, bool retry) {
  bool reused = false;
  const StatementLease lease = Lease(sql, reused);
  const uint64_t generation = generation_;
  SQLRETURN r = params.Bind(lease.handle);
  if (SQL_SUCCEEDED(r)) r = SQLExecute(lease.handle);
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO && r != SQL_NO_DATA) {
    Error error = DiagError(SQL_HANDLE_STMT, lease.handle);
    if (retry && reused && generation == generation_ && IsStale(error.sqlState())) {
      cache_.Remove(lease.handle);
      SQLFreeHandle(SQL_HANDLE_STMT, lease.handle);
      return Run(sql, params, streaming, false);
    }
    Abandon(lease, generation);
    throw error;
  }
  SQLSMALLINT columns = 0;
  SQLLEN affected = 0;
  // A batch may answer row counts before its first result set.
  for (;;) {
    if (!SQL_SUCCEEDED(SQLNumResultCols(lease.handle, &columns)) || columns > 0) break;
    SQLLEN count = 0;
    if (SQL_SUCCEEDED(SQLRowCount(lease.handle, &count)) && count > 0) affected += count;
    r = SQLMoreResults(lease.handle);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) {
      Error error = DiagError(SQL_HANDLE_STMT, lease.handle);
      Abandon(lease, generation);
      throw error;
    }
  }
  if (columns == 0) {
    Release(lease);
    return {nullptr, affected};
  }
  return Rows(lease, affected, streaming);
}

ExecResult OdbcConnection::Rows(const StatementLease& lease, int64_t affected, bool streaming) {
  const uint64_t generation = generation_;
  try {
    if (streaming) {
      auto rows = std::make_unique<OdbcStreamRows>(*this, lease);
      return {std::move(rows), affected};
    }
    OdbcCursor cursor(*this, lease.handle);
    auto rows = std::make_unique<OdbcResultRows>(*this, cursor);
    cursor.Close();
    Release(lease);
    const auto count = static_cast<int64_t>(rows->HeldRows());
    return {std::move(rows), count};
  } catch (...) {
    Abandon(lease, generation);
    throw;
  }
}

StatementLease OdbcConnection::Lease(const std::string& sql, bool& reused) {
  if (cache_.Enabled()) {
    if (SQLHSTMT kept = cache_.Take(sql)) {
      reused = true;
      return {kept, true};
    }
  }
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle))) throw DiagError(SQL_HANDLE_DBC, dbc_);
  if (!SQL_SUCCEEDED(SQLPrepare(handle, Chars(sql), SQL_NTS))) {
    Error error = DiagError(SQL_HANDLE_STMT, handle);
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    throw error;
  }
  const OdbcStatementCache::Added added = cache_.Add(sql, handle);
  if (added.evicted != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, added.evicted);
  return {handle, added.cached};
}

void OdbcConnection::Release(const StatementLease& lease) {
  if (lease.cached && cache_.Give(lease.handle)) {
    SQLFreeStmt(lease.handle, SQL_CLOSE);
  } else {
    SQLFreeHandle(SQL_HANDLE_STMT, lease.handle);
  }
}

void OdbcConnection::Abandon(const StatementLease& lease, uint64_t generation) {
  if (generation == generation_) Release(lease);
}

void OdbcConnection::StreamStarted(OdbcStreamRows* stream) {
  if (oneStatement_) stream_ = stream;
}

void OdbcConnection::StreamEnded(OdbcStreamRows* stream) {
  if (stream_ == stream) stream_ = nullptr;
}

std::string OdbcConnection::FromClient(std::string_view text) const {
  return utf8_ ? Utf8ToWin1251(text) : std::string(text);
}

Error OdbcConnection::DiagError(SQLSMALLINT type, SQLHANDLE handle) {
  const Diagnostics d = ReadDiagnostics(type, handle);
  std::string text = d.message.empty() ? std::string("the ODBC driver reported a failure without a message")
                                       : FromClient(d.message);
  if (!d.state.empty()) text += " [SQLSTATE " + d.state + "]";
  const bool lost = IsLinkFailure(d.state) || Dead();
  if (lost) {
    text += " (" + describe_ + ")";
    MarkBroken();
  }
  return Error(text, d.state, d.native, lost);
}

Error OdbcConnection::LostError(std::string_view what) const {
  return Error(std::string(what) + ": " + describe_, "08003", 0, true);
}

void OdbcConnection::ExecuteProcedure(ProcedureCall&) {
  throw Error("stored procedures are not supported through ODBC: " + describe_);
}

}  // namespace velkor::dac::odbc
