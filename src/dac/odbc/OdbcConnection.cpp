#include "dac/odbc/OdbcConnection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>


namespace velkor::dac::odbc {

namespace {

// The next word of sql in lower case (ASCII letters), sql moved past it.
std::string LeadingWord(std::string_view& sql) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  std::string word;
  for (; i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])); ++i) {
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
  }
  sql.remove_prefix(i);
  return word;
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
  oneStatement_ = SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_MAX_CONCURRENT_ACTIVITIES, &activities, 0, nullptr)) &&
                  activities == 1;
  const std::string cache = settings.Option("StatementCache");
  cache_.SetCapacity(cache.empty() ? 64 : static_cast<size_t>(std::max(0L, std::strtol(cache.c_str(), nullptr, 10))));
}

void OdbcConnection::Disconnect() { Close(); }

// Kept statements are freed first, while the connection has them; those a
// stale row set still holds go with SQLDisconnect.
void OdbcConnection::Close() {
  cache_.Clear();
  MarkBroken();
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
  OdbcParams params(statement.params, text_);
  ExecResult result = Run(text_.ToClient(statement.sql, sql_), params, statement.streaming, true);
  FollowTransaction(statement.sql);
  return result;
}

// Autocommit stays on, so the host's transaction is the one its own
// statements open and end on the data source.
void OdbcConnection::FollowTransaction(std::string_view sql) {
  const std::string word = LeadingWord(sql);
  if (word == "begin" || word == "start") inTransaction_ = true;
  else if (word == "commit" || word == "end" || word == "abort") inTransaction_ = false;
  else if (word == "rollback" && LeadingWord(sql) != "to") inTransaction_ = false;  // not "rollback to savepoint"
}

void OdbcConnection::Interrupt() {
  std::lock_guard lock(interruptLock_);
  interrupted_ = true;
  if (running_ != SQL_NULL_HSTMT) SQLCancel(running_);
}

void OdbcConnection::Rollback() {
  if (!connected_) throw LostError("connection is not connected");
  inTransaction_ = false;
  OdbcParams none({}, text_);
  Run("rollback", none, false, false);
}

ExecResult OdbcConnection::Run(std::string_view sql, OdbcParams& params, bool streaming, bool retry) {
  bool prepared = false, kept = false;
  StatementRef statement = Acquire(sql, params.TypeKey(), prepared, kept);
  const SQLHSTMT h = statement->Handle();
  SQLRETURN r = params.Bind(h);
  if (SQL_SUCCEEDED(r)) {
    Running running(*this, h);
    r = prepared ? SQLExecute(h) : SQLExecDirect(h, Chars(sql), Length(sql));
  }
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO && r != SQL_NO_DATA) {
    const uint64_t generation = generation_;
    Error error = DiagError(SQL_HANDLE_STMT, h);
    if (retry && kept && generation == generation_ && IsStale(error.sqlState())) {
      cache_.Remove(sql, params.TypeKey());
      statement.reset();
      return Run(sql, params, streaming, false);
    }
    throw error;
  }
  SQLSMALLINT columns = 0;
  int64_t affected = 0;
  // A batch may answer row counts before its first result set.
  for (;;) {
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &columns)) || columns > 0) break;
    SQLLEN count = 0;
    if (SQL_SUCCEEDED(SQLRowCount(h, &count)) && count > 0) affected += count;
    r = SQLMoreResults(h);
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
  if (streaming) return {std::make_unique<OdbcStreamRows>(*this, std::move(statement), columns), affected};
  OdbcCursor cursor(*this, *statement, columns);
  auto rows = std::make_unique<OdbcResultRows>(*this, cursor);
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
  if (!SQL_SUCCEEDED(SQLPrepare(statement->Handle(), Chars(sql), Length(sql)))) {
    throw DiagError(SQL_HANDLE_STMT, statement->Handle());
  }
  cache_.Add(sql, types, statement);
  prepared = true;
  return statement;
}

StatementRef OdbcConnection::Allocate() {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &handle))) throw DiagError(SQL_HANDLE_DBC, dbc_);
  return std::make_shared<OdbcStatement>(*this, handle);
}

Error OdbcConnection::DiagError(SQLSMALLINT type, SQLHANDLE handle) {
  if (interrupted_) {
    MarkBroken();
    return LostError("connection is closed");
  }
  const Diagnostics d = ReadDiagnostics(type, handle);
  std::string text = d.message.empty() ? std::string("the ODBC driver reported a failure without a message")
                                       : text_.HostString(d.message);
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

}  // namespace velkor::dac::odbc
