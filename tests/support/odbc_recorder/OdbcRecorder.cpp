// A recording ODBC driver for tests: unixODBC loads it like any driver
// library. It runs no SQL. It records what a client asks of it (connection
// strings, connection attributes, statement texts and their parameters)
// and answers statements with results the test scripted beforehand through
// the control functions at the end of this file (OdbcRecorder.h).
//
// Behaviour a client can rely on:
// - fetches one row at a time (it changes SQL_ATTR_ROW_ARRAY_SIZE to 1 and
//   says so with 01S02), hands long data out in pieces through SQLGetData,
//   and runs one statement at a time: while a result is open (not closed
//   with SQLFreeStmt, SQLCloseCursor or SQLMoreResults), another statement
//   of the connection fails with HY000, as FreeTDS's does;
// - sequences are emulated: "create sequence seq_X start with N", "alter
//   sequence seq_X restart with N" and "NEXT VALUE FOR seq_X" behave as on
//   a server; a sequence that was not created fails with 42S02;
// - every other statement takes its scripted answer (exact text); without
//   one it returns no result set and no rows affected.
//
// All state sits behind one mutex; the driver manager may call from any
// thread.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exports each entry point with C linkage and default visibility, so both unixODBC and
// OdbcRecorder.h find them with dlsym by their plain names.
#define RECORDER_API extern "C" __attribute__((visibility("default")))

namespace {

// One diagnostic record as SQLGetDiagRec hands it out: a five-character SQLSTATE, a native number
// (208 for a missing sequence, 18456 for a refused connect, 0 otherwise) and a prefixed message.
struct Diag {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;
};

// A result column as SQLDescribeCol and SQLColAttribute report it; a column spec without ":type"
// keeps SQL_VARCHAR of size 255.
struct Column {
  std::string name;
  SQLSMALLINT type = SQL_VARCHAR;
  SQLULEN size = 255;
};

using Cell = std::optional<std::string>;

// A parsed scripted answer: columns and rows for a table, rowCount for "#N", error for "!STATE
// message". Empty columns means no result set, so Execute leaves the connection free.
struct Answer {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  SQLLEN rowCount = 0;
  std::optional<Diag> error;
};

// Common base of the environment, connection and statement objects; the diagnostics functions cast
// any handle to it, so every handle kind must derive from it.
struct Handle {
  SQLSMALLINT kind;
  std::vector<Diag> diags;
};

// Declared early because Statement keeps a pointer to its connection.
struct Connection;

struct Env : Handle {
  Env() : Handle{SQL_HANDLE_ENV, {}} {}
};

// A column bound with SQLBindCol; SQLFetch writes into value and indicator, both shifted by the
// statement's bind offset.
struct Binding {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLPOINTER value = nullptr;
  SQLLEN length = 0;
  SQLLEN* indicator = nullptr;
};

// A parameter as SQLBindParameter gave it; value and indicator are only read when the statement
// executes, so the log shows the values current at that moment.
struct ParamBinding {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLPOINTER value = nullptr;
  SQLLEN length = 0;
  SQLLEN* indicator = nullptr;
};

// nextRow and got together form the cursor over the owned answer in result.
struct Statement : Handle {
  explicit Statement(Connection* c) : Handle{SQL_HANDLE_STMT, {}}, connection(c) {}
  // Not owned: the connection owns this statement through its statements vector.
  Connection* connection;
  // Set by SQLPrepare or SQLExecDirect; looked up verbatim among the scripted answers, so
  // whitespace and case must match exactly.
  std::string sql;
  // Keyed by 1-based column number; the ordered map makes SQLFetch fill bound columns in column
  // order.
  std::map<SQLUSMALLINT, Binding> columns;
  // Ordered by parameter number, so the log lists "param 1", "param 2" and so on in order.
  std::map<SQLUSMALLINT, ParamBinding> params;
  // Empty before the first execution and after the result is closed; SQLFetch and SQLGetData then
  // fail with 24000.
  std::optional<Answer> result;
  size_t nextRow = 0;       // row the next fetch takes
  std::vector<size_t> got;  // per column: bytes SQLGetData handed out on the current row
  // Addresses set through SQLSetStmtAttr; SQLFetch writes the row count (0 or 1) and the single
  // row's status there.
  SQLULEN* rowsFetched = nullptr;
  SQLUSMALLINT* rowStatus = nullptr;
  // A byte offset added to every bound value and indicator address at fetch time.
  SQLLEN* bindOffset = nullptr;
};

struct Connection : Handle {
  Connection() : Handle{SQL_HANDLE_DBC, {}} {}
  // False before a connect and after SQLDisconnect; SQL_ATTR_CONNECTION_DEAD answers true while it
  // is false.
  bool connected = false;
  // Kept only so SQLGetConnectAttr can echo what was set; commits and rollbacks are merely logged.
  bool autocommit = true;
  // Execute closes the executing statement's own result first, so only a different statement of
  // this connection is refused while this is set.
  Statement* busy = nullptr;  // has a result that is not closed yet
  // Owning pointers: SQLDisconnect destroys every statement of the connection, so their handles
  // must not be used after it.
  std::vector<std::unique_ptr<Statement>> statements;  // freed on disconnect, as drivers do
};

// Process-wide state shared by every handle and the control functions; the helpers below assume
// the caller already holds mutex.
struct State {
  std::mutex mutex;
  std::string log;
  // The front entry answers; it is popped only while another remains, so the last one repeats for
  // every later execution.
  std::map<std::string, std::deque<std::string>> answers;  // statement text -> scripted answers
  // Holds the last value drawn: "start with 5" stores 4, so the first NEXT VALUE FOR returns 5.
  std::map<std::string, long long> sequences;              // name -> last value drawn
  // Stays set until a reset or a refuse call with a null state, so every connect fails meanwhile,
  // not just one.
  std::optional<Diag> refuse;                              // the next connects fail with this
  bool dead = false;                                       // every connection has lost its link
};

// A function-local static, built on first use rather than at library load.
State& S() {
  static State state;
  return state;
}

// The caller holds the mutex; an "execute" event carries its "  param" lines inside the same
// appended text.
void Log(const std::string& line) {
  S().log += line;
  S().log += '\n';
}

// Appends rather than replaces; Fresh cleared the list when the call began, so a call's records
// are its own. Returns SQL_ERROR so callers can return it directly.
SQLRETURN Fail(Handle* h, std::string state, std::string message) {
  h->diags.push_back({std::move(state), 0, "[Velkor][Recorder]" + std::move(message)});
  return SQL_ERROR;
}

// SQL_NTS means zero-terminated; otherwise exactly length bytes are taken. A null pointer yields
// an empty text, so SQLConnect without a password logs "PWD=".
std::string Text(const SQLCHAR* text, SQLINTEGER length) {
  if (!text) return {};
  const char* p = reinterpret_cast<const char*>(text);
  return length == SQL_NTS ? std::string(p) : std::string(p, static_cast<size_t>(length));
}

// Copies a text into a caller's buffer, zero-terminated, and reports its
// full length; SQL_SUCCESS_WITH_INFO when it had to be cut.
SQLRETURN PutText(Handle* h, std::string_view text, SQLPOINTER out, SQLLEN capacity, SQLLEN* length) {
  // The full length is reported even when cut: a 10-byte text into capacity 4 gives "abc" and
  // length 10, so the caller can size a second call.
  if (length) *length = static_cast<SQLLEN>(text.size());
  // With no buffer or no room only the length is reported, and no truncation note is added.
  if (!out || capacity <= 0) return SQL_SUCCESS;
  // One byte is kept for the terminator, which is why capacity 4 holds three characters.
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(out, text.data(), n);
  static_cast<char*>(out)[n] = '\0';
  if (n == text.size()) return SQL_SUCCESS;
  h->diags.push_back({"01004", 0, "[Velkor][Recorder]String data, right truncated"});
  return SQL_SUCCESS_WITH_INFO;
}

// The unsigned char cast keeps std::tolower defined for bytes above 127; the length never changes,
// so offsets in the result match the input.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Empty pieces are kept: "a\t\tb" gives three parts, "" gives one empty part, and a trailing
// separator gives a trailing empty part.
std::vector<std::string> Split(std::string_view s, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(at, start);
    parts.emplace_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "!STATE message", "#N" (rows affected) or a table: a line of columns
// ("NAME" or "NAME:int|bigint|double|varchar|text|datetime") and a line per
// row, cells separated by tabs, \N for NULL.
Answer ParseAnswer(const std::string& text) {
  Answer a;
  // "!42000 Bad name" gives state "42000" and message "[Velkor][Recorder]Bad name"; such an answer
  // has no columns.
  if (text.starts_with("!")) {
    const size_t blank = text.find(' ');
    a.error = Diag{text.substr(1, blank - 1), 0, "[Velkor][Recorder]" + text.substr(blank + 1)};
    return a;
  }
  if (text.starts_with("#")) {
    // "#3" gives rowCount 3 and no columns, so SQLRowCount reports 3 and no result set opens.
    a.rowCount = std::atoll(text.c_str() + 1);
    return a;
  }
  // The first line is the column header; every later line, even an empty one, becomes a row.
  const std::vector<std::string> lines = Split(text, '\n');
  // Maps a header type name to the SQL type and column size that SQLDescribeCol reports.
  static const std::map<std::string, std::pair<SQLSMALLINT, SQLULEN>> kTypes = {
      {"int", {SQL_INTEGER, 10}},     {"bigint", {SQL_BIGINT, 19}},          {"double", {SQL_DOUBLE, 15}},
      {"varchar", {SQL_VARCHAR, 255}}, {"text", {SQL_LONGVARCHAR, 1 << 30}}, {"datetime", {SQL_TYPE_TIMESTAMP, 23}}};
  for (const std::string& spec : Split(lines[0], '\t')) {
    const size_t colon = spec.find(':');
    // The name is the text before any colon, so "ID" keeps the varchar default and "ID:int"
    // becomes SQL_INTEGER of size 10.
    Column c{spec.substr(0, colon)};
    // at() throws for a type name not in the table, and parsing happens when the statement
    // executes, not when the answer is scripted.
    if (colon != std::string::npos) std::tie(c.type, c.size) = kTypes.at(spec.substr(colon + 1));
    a.columns.push_back(c);
  }
  for (size_t k = 1; k < lines.size(); ++k) {
    std::vector<Cell> row;
    // Only the exact two characters backslash and N make a NULL; an empty cell stays an empty
    // string.
    for (const std::string& cell : Split(lines[k], '\t')) row.push_back(cell == "\\N" ? Cell() : Cell(cell));
    // Short rows are padded with NULLs and long rows cut to the header's column count.
    row.resize(a.columns.size());
    a.rows.push_back(std::move(row));
  }
  return a;
}

// One unnamed bigint column holding one row, the shape a NEXT VALUE FOR query returns.
Answer Scalar(long long value) {
  Answer a;
  a.columns.push_back({"", SQL_BIGINT, 19});
  a.rows.push_back({std::to_string(value)});
  return a;
}

// The name that follows `at` in sql (letters compared without regard to
// case) and, when numberAfter is given, the number after that text; nullopt
// when sql does not hold them. With atStart, sql must begin with `at`.
std::optional<std::pair<std::string, long long>> NameAfter(const std::string& sql, std::string_view at,
                                                           bool atStart, std::string_view numberAfter = {}) {
  // Matching uses the lowered copy, but the name and number are read from the original at the same
  // offsets, so a name keeps its case.
  const std::string lower = Lower(sql);
  const size_t found = lower.find(at);
  // With atStart the phrase must open the statement; "next value for" is searched anywhere, as in
  // "select next value for seq_a".
  if (found == std::string::npos || (atStart && found != 0)) return std::nullopt;
  const size_t begin = found + at.size();
  size_t end = begin;
  while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
  long long number = 0;
  if (!numberAfter.empty()) {
    // The number phrase is searched after the name, and its absence makes the statement not match.
    const size_t n = lower.find(numberAfter, end);
    if (n == std::string::npos) return std::nullopt;
    // atoll stops at the first non-digit, so "start with 10 cache 5" yields 10.
    number = std::atoll(sql.c_str() + n + numberAfter.size());
  }
  return std::make_pair(sql.substr(begin, end - begin), number);
}

// Sequences: the answer when sql is a sequence statement.
std::optional<Answer> Sequence(const std::string& sql) {
  auto& seqs = S().sequences;
  // "create sequence seq_X start with 5" stores 4 and returns an empty answer, which opens no
  // result.
  if (auto w = NameAfter(sql, "create sequence ", true, " start with ")) {
    seqs[w->first] = w->second - 1;
    return Answer{};
  }
  // A restart stores the value less one the same way and also creates a sequence that did not
  // exist.
  if (auto w = NameAfter(sql, "alter sequence ", true, " restart with ")) {
    seqs[w->first] = w->second - 1;
    return Answer{};
  }
  if (auto w = NameAfter(sql, "next value for ", false)) {
    auto it = seqs.find(w->first);
    if (it == seqs.end()) {
      Answer a;
      a.error = Diag{"42S02", 208, "[Velkor][Recorder]Invalid object name '" + w->first + "'."};
      return a;
    }
    // Increments before answering: after a start of 5 the draws are 5, 6, 7.
    return Scalar(++it->second);
  }
  // Not a sequence statement: Execute falls back to the scripted answers.
  return std::nullopt;
}

std::string ParamText(const ParamBinding& p) {
  // A null indicator is read as SQL_NTS, so character values are then taken up to their
  // terminator.
  const SQLLEN ind = p.indicator ? *p.indicator : SQL_NTS;
  if (ind == SQL_NULL_DATA) return "NULL";
  const char* v = static_cast<const char*>(p.value);
  switch (p.cType) {
    case SQL_C_CHAR: case SQL_C_BINARY:
      // Character and binary values are quoted; a length indicator limits them to that many bytes.
      return "'" + (ind == SQL_NTS ? std::string(v) : std::string(v, static_cast<size_t>(ind))) + "'";
    case SQL_C_SBIGINT: return std::to_string(*static_cast<const SQLBIGINT*>(p.value));
    case SQL_C_SLONG: return std::to_string(*static_cast<const SQLINTEGER*>(p.value));
    case SQL_C_SSHORT: return std::to_string(*static_cast<const SQLSMALLINT*>(p.value));
    case SQL_C_BIT: return std::to_string(*static_cast<const unsigned char*>(p.value));
    case SQL_C_DOUBLE: {
      char text[32];
      // %g prints 1.5 as "1.5" and 1e20 as "1e+20".
      std::snprintf(text, sizeof text, "%g", *static_cast<const double*>(p.value));
      return text;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      const auto* t = static_cast<const SQL_TIMESTAMP_STRUCT*>(p.value);
      char text[48];
      // The fraction is printed as nine digits, so 500000000 appears as ".500000000".
      std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t->year, t->month, t->day, t->hour,
                    t->minute, t->second, static_cast<unsigned>(t->fraction));
      return text;
    }
    case SQL_C_TYPE_DATE: {
      const auto* d = static_cast<const SQL_DATE_STRUCT*>(p.value);
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02u-%02u", d->year, d->month, d->day);
      return text;
    }
    // Any other C type is logged as "?".
    default: return "?";
  }
}

// Releases the connection only when this statement is the one holding it.
void CloseResult(Statement* st) {
  st->result.reset();
  if (st->connection->busy == st) st->connection->busy = nullptr;
}

SQLRETURN Execute(Statement* st) {
  // Closing first lets a statement run again while its own previous result is still open.
  CloseResult(st);
  std::string line = "execute " + st->sql;
  for (const auto& [n, p] : st->params) line += "\n  param " + std::to_string(n) + " = " + ParamText(p);
  // Logged before the dead and busy checks, so failed attempts still appear in the log.
  Log(line);
  if (S().dead) return Fail(st, "08S01", "Communication link failure");
  if (st->connection->busy) return Fail(st, "HY000", "Connection is busy with results for another command");
  Answer answer;
  // Sequence emulation comes before the scripted answers, so a script for the same text is never
  // used.
  if (std::optional<Answer> seq = Sequence(st->sql)) {
    answer = std::move(*seq);
  } else if (auto it = S().answers.find(st->sql); it != S().answers.end()) {
    answer = ParseAnswer(it->second.front());
    if (it->second.size() > 1) it->second.pop_front();
  }
  // A scripted or sequence error leaves no result and does not mark the connection busy.
  if (answer.error) {
    st->diags.push_back(*answer.error);
    return SQL_ERROR;
  }
  // Only an answer with columns holds the connection; "#N" and empty answers leave it free.
  if (!answer.columns.empty()) st->connection->busy = st;
  st->result = std::move(answer);
  st->nextRow = 0;
  return SQL_SUCCESS;
}

// Converts a cell to the requested C type at out; text kinds go through
// PutText (the caller handles pieces).
SQLRETURN Convert(Statement* st, const std::string& cell, SQLSMALLINT cType, SQLPOINTER out, SQLLEN capacity,
                  SQLLEN* indicator) {
  // Writes the fixed-size kinds straight into out; capacity matters only for text kinds.
  switch (cType) {
    case SQL_C_SBIGINT: *static_cast<SQLBIGINT*>(out) = std::atoll(cell.c_str()); break;
    case SQL_C_SLONG: *static_cast<SQLINTEGER*>(out) = std::atoi(cell.c_str()); break;
    case SQL_C_SSHORT: *static_cast<SQLSMALLINT*>(out) = static_cast<SQLSMALLINT>(std::atoi(cell.c_str())); break;
    case SQL_C_BIT: *static_cast<unsigned char*>(out) = std::atoi(cell.c_str()) != 0; break;
    case SQL_C_DOUBLE: *static_cast<double*>(out) = std::atof(cell.c_str()); break;
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT t{};
      unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
      int year = 0;
      // Fields missing from the cell stay 0, so a cell with only a date reads as midnight; the
      // fraction is always 0.
      std::sscanf(cell.c_str(), "%d-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second);
      t.year = static_cast<SQLSMALLINT>(year);
      t.month = static_cast<SQLUSMALLINT>(month);
      t.day = static_cast<SQLUSMALLINT>(day);
      t.hour = static_cast<SQLUSMALLINT>(hour);
      t.minute = static_cast<SQLUSMALLINT>(minute);
      t.second = static_cast<SQLUSMALLINT>(second);
      std::memcpy(out, &t, sizeof t);
      break;
    }
    // Character, binary, SQL_C_DEFAULT and every other unlisted type go through PutText, which
    // sets the indicator itself.
    default: return PutText(st, cell, out, capacity, indicator);
  }
  if (indicator) *indicator = 8;
  return SQL_SUCCESS;
}

template <class T>
T* As(SQLHANDLE h) {
  // No checks: a handle is the address of the object SQLAllocHandle created.
  return static_cast<T*>(h);
}

// The handle of a call, its diagnostics of the last call forgotten.
template <class T>
T* Fresh(SQLHANDLE h) {
  // Clearing here gives each call only its own diagnostics; the diagnostics functions skip this so
  // reading records keeps them.
  T* handle = As<T>(h);
  handle->diags.clear();
  return handle;
}

}  // namespace

// ---- Handles --------------------------------------------------------------

RECORDER_API SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  std::lock_guard lock(S().mutex);
  switch (type) {
    // Environment and connection objects live until SQLFreeHandle deletes them.
    case SQL_HANDLE_ENV: *output = new Env(); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *output = new Connection(); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      Connection* c = As<Connection>(input);
      *output = c->statements.emplace_back(std::make_unique<Statement>(c)).get();
      return SQL_SUCCESS;
    }
    // Other handle kinds, such as descriptors, are refused.
    default: return SQL_ERROR;
  }
}

RECORDER_API SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  std::lock_guard lock(S().mutex);
  switch (type) {
    case SQL_HANDLE_ENV: delete As<Env>(handle); break;
    case SQL_HANDLE_DBC: delete As<Connection>(handle); break;
    case SQL_HANDLE_STMT: {
      Statement* st = As<Statement>(handle);
      // Freeing the busy flag before destruction keeps the connection from pointing at a freed
      // statement.
      CloseResult(st);
      std::erase_if(st->connection->statements, [st](const auto& s) { return s.get() == st; });
      break;
    }
    default: return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

// Environment attributes are accepted and ignored.
RECORDER_API SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

RECORDER_API SQLRETURN SQLGetEnvAttr(SQLHENV, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  // Only the ODBC version is answered, always as version 3.
  if (attribute == SQL_ATTR_ODBC_VERSION && value) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
  return SQL_SUCCESS;
}

// ---- Connections ----------------------------------------------------------

namespace {

SQLRETURN Connect(Connection* c, const std::string& text) {
  // Logged before the refusal check, so a refused attempt still shows as a "connect" line.
  Log("connect " + text);
  if (S().refuse) {
    c->diags.push_back(*S().refuse);
    return SQL_ERROR;
  }
  c->connected = true;
  return SQL_SUCCESS;
}

}  // namespace

RECORDER_API SQLRETURN SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                        SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT) {
  std::lock_guard lock(S().mutex);
  Connection* c = Fresh<Connection>(dbc);
  const std::string text = Text(in, inLength);
  const SQLRETURN r = Connect(c, text);
  // The completed connection string is the input echoed back, and only after a successful connect.
  if (r == SQL_SUCCESS && out) {
    SQLLEN length = 0;
    PutText(c, text, out, outCapacity, &length);
    if (outLength) *outLength = static_cast<SQLSMALLINT>(length);
  }
  return r;
}

RECORDER_API SQLRETURN SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                  SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
  std::lock_guard lock(S().mutex);
  Connection* c = Fresh<Connection>(dbc);
  // Built as a connection string so both connect paths log in the same form.
  return Connect(c, "DSN=" + Text(dsn, dsnLength) + ";UID=" + Text(user, userLength) +
                        ";PWD=" + Text(password, passwordLength));
}

// Not Fresh: earlier diagnostics survive. It logs and destroys all statements even if the
// connection never connected.
RECORDER_API SQLRETURN SQLDisconnect(SQLHDBC dbc) {
  std::lock_guard lock(S().mutex);
  Connection* c = As<Connection>(dbc);
  c->connected = false;
  c->busy = nullptr;
  c->statements.clear();
  Log("disconnect");
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  std::lock_guard lock(S().mutex);
  Connection* c = Fresh<Connection>(dbc);
  const bool text = attribute == SQL_ATTR_CURRENT_CATALOG || attribute == SQL_ATTR_TRACEFILE ||
                    attribute == SQL_ATTR_TRANSLATE_LIB;
  // Integer attributes arrive in the pointer value itself; the text kinds listed above point at a
  // string instead.
  const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
  if (attribute == SQL_ATTR_AUTOCOMMIT) c->autocommit = number == SQL_AUTOCOMMIT_ON;
  Log("attr " + std::to_string(attribute) + " = " +
      (text ? Text(static_cast<SQLCHAR*>(value), length) : std::to_string(number)));
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                         SQLINTEGER*) {
  std::lock_guard lock(S().mutex);
  Connection* c = Fresh<Connection>(dbc);
  SQLUINTEGER answer = 0;
  // Also true before a connect and after SQLDisconnect; every attribute other than these two
  // answers 0.
  if (attribute == SQL_ATTR_CONNECTION_DEAD) answer = S().dead || !c->connected ? SQL_CD_TRUE : SQL_CD_FALSE;
  if (attribute == SQL_ATTR_AUTOCOMMIT) answer = c->autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (value) *static_cast<SQLUINTEGER*>(value) = answer;
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                  SQLSMALLINT* length) {
  std::lock_guard lock(S().mutex);
  Connection* c = Fresh<Connection>(dbc);
  // Fixed texts; SQL_DATA_SOURCE_NAME answers an empty string.
  static const std::map<SQLUSMALLINT, std::string> kTexts = {
      {SQL_DRIVER_NAME, "libvelkorodbcrecorder.so"}, {SQL_DRIVER_VER, "01.00.0000"}, {SQL_DBMS_NAME, "Recorder"},
      {SQL_DBMS_VER, "01.00.0000"}, {SQL_DRIVER_ODBC_VER, "03.52"}, {SQL_ODBC_VER, "03.52"},
      {SQL_IDENTIFIER_QUOTE_CHAR, "\""}, {SQL_DATA_SOURCE_NAME, ""}, {SQL_SERVER_NAME, "recorder"}};
  if (auto it = kTexts.find(type); it != kTexts.end()) {
    SQLLEN n = 0;
    const SQLRETURN r = PutText(c, it->second, value, capacity, &n);
    if (length) *length = static_cast<SQLSMALLINT>(n);
    return r;
  }
  switch (type) {
    // One concurrent activity matches the busy rule; zero driver connections means no stated
    // limit.
    case SQL_MAX_CONCURRENT_ACTIVITIES: case SQL_MAX_DRIVER_CONNECTIONS:
      *static_cast<SQLUSMALLINT*>(value) = type == SQL_MAX_CONCURRENT_ACTIVITIES ? 1 : 0;
      return SQL_SUCCESS;
    case SQL_CURSOR_COMMIT_BEHAVIOR: case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      *static_cast<SQLUSMALLINT*>(value) = SQL_CB_PRESERVE;
      return SQL_SUCCESS;
    case SQL_TXN_CAPABLE:
      *static_cast<SQLUSMALLINT*>(value) = SQL_TC_ALL;
      return SQL_SUCCESS;
    case SQL_GETDATA_EXTENSIONS:
      *static_cast<SQLUINTEGER*>(value) = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND;
      return SQL_SUCCESS;
    default:
      // Every other information type fails with HY096.
      return Fail(c, "HY096", "Information type out of range");
  }
}

RECORDER_API SQLRETURN SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT completion) {
  std::lock_guard lock(S().mutex);
  // No transaction exists; the completion type only picks the log line, and the handle is ignored.
  Log(completion == SQL_COMMIT ? "commit" : "rollback");
  return SQL_SUCCESS;
}

// ---- Statements -----------------------------------------------------------

RECORDER_API SQLRETURN SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Preparing closes any open result; bound parameters are kept for the new text.
  CloseResult(st);
  st->sql = Text(text, length);
  Log("prepare " + st->sql);
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLExecute(SQLHSTMT stmt) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Runs the text last set by SQLPrepare or SQLExecDirect and reads the bound parameters now.
  return Execute(st);
}

RECORDER_API SQLRETURN SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // No "prepare" line is logged on this path, only "execute".
  st->sql = Text(text, length);
  return Execute(st);
}

RECORDER_API SQLRETURN SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT cType,
                                        SQLSMALLINT sqlType, SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN length,
                                        SQLLEN* indicator) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Binding a number again replaces the earlier binding; the buffers are not read until execution.
  st->params[number] = {cType, sqlType, value, length, indicator};
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  *count = st->result ? static_cast<SQLSMALLINT>(st->result->columns.size()) : 0;
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  *count = st->result ? st->result->rowCount : -1;
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT number, SQLCHAR* name, SQLSMALLINT capacity,
                                      SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Columns count from 1; asking without an open result fails with 07009 too.
  if (!st->result || number < 1 || number > st->result->columns.size()) return Fail(st, "07009", "Invalid index");
  const Column& c = st->result->columns[number - 1];
  SQLLEN n = 0;
  const SQLRETURN r = PutText(st, c.name, name, capacity, &n);
  if (nameLength) *nameLength = static_cast<SQLSMALLINT>(n);
  if (type) *type = c.type;
  if (size) *size = c.size;
  // No decimal digits and always nullable, whatever the column type.
  if (digits) *digits = 0;
  if (nullable) *nullable = SQL_NULLABLE;
  return r;
}

RECORDER_API SQLRETURN SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text,
                                       SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  if (!st->result || number < 1 || number > st->result->columns.size()) return Fail(st, "07009", "Invalid index");
  const Column& c = st->result->columns[number - 1];
  SQLLEN value = 0;
  switch (field) {
    case SQL_DESC_NAME: case SQL_DESC_LABEL: {
      SQLLEN n = 0;
      const SQLRETURN r = PutText(st, c.name, text, capacity, &n);
      if (length) *length = static_cast<SQLSMALLINT>(n);
      return r;
    }
    case SQL_DESC_TYPE: case SQL_DESC_CONCISE_TYPE: value = c.type; break;
    case SQL_DESC_LENGTH: case SQL_DESC_OCTET_LENGTH: case SQL_DESC_DISPLAY_SIZE:
      value = static_cast<SQLLEN>(c.size);
      break;
    case SQL_DESC_NULLABLE: value = SQL_NULLABLE; break;
    default: break;  // unsigned, auto-increment and the rest: false
  }
  if (numeric) *numeric = value;
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER value,
                                  SQLLEN length, SQLLEN* indicator) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Both pointers null unbinds the column; otherwise the binding is replaced.
  if (!value && !indicator) {
    st->columns.erase(number);
  } else {
    st->columns[number] = {cType, value, length, indicator};
  }
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
      // Size 1 is taken silently; any other size gets 01S02 and nothing is stored, so fetches stay
      // one row each.
      if (reinterpret_cast<uintptr_t>(value) == 1) return SQL_SUCCESS;
      st->diags.push_back({"01S02", 0, "[Velkor][Recorder]Option value changed"});
      return SQL_SUCCESS_WITH_INFO;
    case SQL_ATTR_ROWS_FETCHED_PTR: st->rowsFetched = static_cast<SQLULEN*>(value); break;
    case SQL_ATTR_ROW_STATUS_PTR: st->rowStatus = static_cast<SQLUSMALLINT*>(value); break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: st->bindOffset = static_cast<SQLLEN*>(value); break;
    case SQL_ATTR_QUERY_TIMEOUT:
      // The attribute's id is 0, so a 30-second timeout logs "stmt attr 0 = 30".
      Log("stmt attr " + std::to_string(attribute) + " = " + std::to_string(reinterpret_cast<uintptr_t>(value)));
      break;
    // Other statement attributes are accepted and ignored.
    default: break;
  }
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                      SQLINTEGER*) {
  std::lock_guard lock(S().mutex);
  Fresh<Statement>(stmt);
  // Reports row array size 1 and 0 for every other attribute.
  if (value) *static_cast<SQLULEN*>(value) = attribute == SQL_ATTR_ROW_ARRAY_SIZE ? 1 : 0;
  return SQL_SUCCESS;
}

RECORDER_API SQLRETURN SQLFetch(SQLHSTMT stmt) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  if (!st->result) return Fail(st, "24000", "Invalid cursor state");
  // Set to 0 before the end check, so after the last row the client reads 0 rows fetched.
  if (st->rowsFetched) *st->rowsFetched = 0;
  if (st->nextRow >= st->result->rows.size()) return SQL_NO_DATA;
  const std::vector<Cell>& row = st->result->rows[st->nextRow++];
  // Resets SQLGetData progress for every column of the new row.
  st->got.assign(row.size(), 0);
  SQLRETURN result = SQL_SUCCESS;
  const SQLLEN offset = st->bindOffset ? *st->bindOffset : 0;
  for (auto& [number, b] : st->columns) {
    // Bindings for column numbers beyond the row are skipped.
    if (number < 1 || number > row.size()) continue;
    const Cell& cell = row[number - 1];
    // The indicator moves by the same byte offset as the value buffer.
    SQLLEN* indicator = b.indicator ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b.indicator) + offset)
                                    : nullptr;
    if (!cell) {
      if (indicator) *indicator = SQL_NULL_DATA;
      continue;
    }
    // A cut bound text column makes the fetch SQL_SUCCESS_WITH_INFO, with 01004 from PutText.
    if (Convert(st, *cell, b.cType, static_cast<char*>(b.value) + offset, b.length, indicator) != SQL_SUCCESS) {
      result = SQL_SUCCESS_WITH_INFO;
    }
  }
  if (st->rowsFetched) *st->rowsFetched = 1;
  if (st->rowStatus) *st->rowStatus = result == SQL_SUCCESS ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
  return result;
}

RECORDER_API SQLRETURN SQLGetData(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER value,
                                  SQLLEN capacity, SQLLEN* indicator) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Fails before the first fetch; the current row is the one just before nextRow.
  if (!st->result || st->nextRow == 0) return Fail(st, "24000", "Invalid cursor state");
  const std::vector<Cell>& row = st->result->rows[st->nextRow - 1];
  if (number < 1 || number > row.size()) return Fail(st, "07009", "Invalid descriptor index");
  const Cell& cell = row[number - 1];
  size_t& got = st->got[number - 1];
  if (!cell) {
    // A NULL is reported once; the next call on that column gets SQL_NO_DATA.
    if (got) return SQL_NO_DATA;
    got = 1;
    if (indicator) *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  // Non-text kinds are converted whole on the first call and return SQL_NO_DATA afterwards.
  if (cType != SQL_C_CHAR && cType != SQL_C_BINARY && cType != SQL_C_DEFAULT) {
    if (got) return SQL_NO_DATA;
    got = 1;
    return Convert(st, *cell, cType, value, capacity, indicator);
  }
  // Pieces: "abcdefgh" with capacity 4 gives "abc" (indicator 8), "def" (5), "gh" (2), then
  // SQL_NO_DATA once got reaches 8.
  if (got > 0 && got >= cell->size()) return SQL_NO_DATA;
  const SQLRETURN r = PutText(st, std::string_view(*cell).substr(got), value, capacity, indicator);
  // Each piece advances by at most capacity minus one, the byte PutText keeps for the terminator.
  got += capacity > 0 ? std::min(cell->size() - got, static_cast<size_t>(capacity - 1)) : 0;
  // An empty cell is handed out once as "" and marked done, so the next call gets SQL_NO_DATA.
  if (cell->empty()) got = 1;
  return r;
}

RECORDER_API SQLRETURN SQLMoreResults(SQLHSTMT stmt) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // Each statement has at most one result, so this closes it and reports no further result.
  CloseResult(st);
  return SQL_NO_DATA;
}

RECORDER_API SQLRETURN SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  std::lock_guard lock(S().mutex);
  Statement* st = Fresh<Statement>(stmt);
  // SQL_CLOSE releases the connection; SQL_UNBIND and SQL_RESET_PARAMS drop bindings; other
  // options do nothing.
  if (option == SQL_CLOSE) CloseResult(st);
  if (option == SQL_UNBIND) st->columns.clear();
  if (option == SQL_RESET_PARAMS) st->params.clear();
  return SQL_SUCCESS;
}

// Same as SQL_CLOSE, so closing with no open cursor still succeeds.
RECORDER_API SQLRETURN SQLCloseCursor(SQLHSTMT stmt) { return SQLFreeStmt(stmt, SQL_CLOSE); }

// Nothing runs in the background, so there is nothing to cancel.
RECORDER_API SQLRETURN SQLCancel(SQLHSTMT) { return SQL_SUCCESS; }

// ---- Diagnostics ----------------------------------------------------------

RECORDER_API SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                     SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                                     SQLSMALLINT* length) {
  std::lock_guard lock(S().mutex);
  // Not Fresh: reading a record must not clear the records it reads.
  Handle* h = As<Handle>(handle);
  if (record < 1 || static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const Diag& d = h->diags[static_cast<size_t>(record) - 1];
  // Copies five SQLSTATE characters and the terminator, so state needs room for six bytes.
  if (state) std::memcpy(state, d.state.c_str(), 6);
  if (native) *native = d.native;
  // The copy restores the records after PutText, so a short message buffer adds no record to the
  // list being read.
  std::vector<Diag> keep = h->diags;  // PutText may add a truncation note
  SQLLEN n = 0;
  const SQLRETURN r = PutText(h, d.message, message, capacity, &n);
  h->diags = std::move(keep);
  if (length) *length = static_cast<SQLSMALLINT>(n);
  return r;
}

RECORDER_API SQLRETURN SQLGetDiagField(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                       SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*) {
  std::lock_guard lock(S().mutex);
  Handle* h = As<Handle>(handle);
  // SQL_DIAG_NUMBER ignores record and gives the count.
  if (field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(h->diags.size());
    return SQL_SUCCESS;
  }
  if (record < 1 || static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
  const Diag& d = h->diags[static_cast<size_t>(record) - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE: std::memcpy(value, d.state.c_str(), 6); return SQL_SUCCESS;
    case SQL_DIAG_NATIVE: *static_cast<SQLINTEGER*>(value) = d.native; return SQL_SUCCESS;
    // Only SQLSTATE and native number are served as fields.
    default: return SQL_ERROR;
  }
}

// ---- Control functions for tests (OdbcRecorder.h) --------------------------

RECORDER_API void velkor_recorder_reset() {
  // Clears global state only; existing handles keep their results, bindings and busy flags.
  std::lock_guard lock(S().mutex);
  S().log.clear();
  S().answers.clear();
  S().sequences.clear();
  S().refuse.reset();
  S().dead = false;
}

RECORDER_API void velkor_recorder_answer(const char* sql, const char* answer) {
  std::lock_guard lock(S().mutex);
  // Answers for the same text queue in call order; the first one scripted answers first.
  S().answers[sql].push_back(answer);
}

RECORDER_API void velkor_recorder_refuse(const char* state, const char* message) {
  std::lock_guard lock(S().mutex);
  // A null state clears the refusal; message must then be a valid string, as it is used only when
  // state is set.
  if (state) {
    S().refuse = Diag{state, 18456, std::string("[Velkor][Recorder]") + message};
  } else {
    S().refuse.reset();
  }
}

RECORDER_API void velkor_recorder_kill() {
  std::lock_guard lock(S().mutex);
  // Global and lasting: connections made afterwards are dead too until a reset.
  S().dead = true;
}

// The log since the last call (or reset), copied into out (malloc'ed, the
// caller frees it).
RECORDER_API char* velkor_recorder_take_log() {
  std::lock_guard lock(S().mutex);
  // malloc so the std::free deleter in OdbcRecorder.h releases it.
  char* out = static_cast<char*>(std::malloc(S().log.size() + 1));
  std::memcpy(out, S().log.c_str(), S().log.size() + 1);
  // Clearing here makes each take return only the events since the previous one.
  S().log.clear();
  return out;
}
