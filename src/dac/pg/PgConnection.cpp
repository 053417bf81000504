/*
 * Runs a PostgreSQL session through libpq in nonblocking mode. Connect builds the startup
 * parameters, picks the client encoding and sizes the prepared-statement cache. Execute turns a
 * Statement into a per-encoding State holding the client-encoded SQL and its parameters, prepares
 * it under a generated name when the cache wants it, and runs it again unnamed when the server's
 * prepared copy has gone stale. Waiting goes through Await, with a deadline derived from the
 * statement timeout. Interrupt may run on another thread and shuts down socket_ under socketLock_.
 * Whenever a loss is found, MarkBroken clears the stream and the cache.
 */
#include "dac/pg/PgConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "util/Win1251.h"

namespace velkor::dac::pg {

namespace {

// Session settings the value decoders rely on.
constexpr const char* kSessionOptions =
    "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c bytea_output=hex -c extra_float_digits=3";

// The client waits this much longer than the server's statement timeout,
// so that a server that answers gets to say so itself.
constexpr int32_t kClientGraceMs = 1000;

// Dollar quotes, E'' strings, nested comments and "::" casts.
constexpr SqlLexicon kPgLexicon{.dollarQuotes = true, .escapeStrings = true, .nestedComments = true};

// libpq messages end with a newline, which is cut off before they are embedded in errors.
std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A value inside libpq's "options" string: blanks and backslashes escaped.
std::string EscapeOption(std::string_view value) {
  std::string e;
  for (char c : value) {
    if (c == ' ' || c == '\\') e += '\\';
    e += c;
  }
  return e;
}

// Doubles embedded quotes: a"b becomes "a""b".
std::string QuoteIdent(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// Whether a prepared statement failed because the server's copy no longer
// fits: gone (26000), a changed result type (0A000), or, for parameters
// whose type the server inferred when it prepared, a type that no longer
// fits after the table changed (data exceptions, class 22, and type
// mismatches, class 42).
bool IsStale(const PGresult* r, const std::string& name, bool inferredTypes) {
  // Unnamed statements are never stale, and only fatal results with a SQLSTATE qualify.
  if (name.empty() || !r || PQresultStatus(r) != PGRES_FATAL_ERROR) return false;
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  if (!state) return false;
  const std::string_view s(state);
  return s == "0A000" || s == "26000" || (inferredTypes && (s.starts_with("22") || s.starts_with("42")));
}

bool Failed(const PGresult* r) {
  // A missing result counts as a failure.
  const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK;
}

}  // namespace

PgConnection::~PgConnection() { Close(); }

void PgConnection::Connect(const ConnectSettings& settings) {
  // Closing first lets a connected object connect again.
  Close();
  interrupted_ = false;
  describe_ = settings.Describe();
  // For example, a 30 s timeout gives a 31000 ms client limit; -1 means wait without a limit.
  waitLimitMs_ = settings.statementTimeout > 0 ? settings.statementTimeout * 1000 + kClientGraceMs : -1;
  const std::string port = settings.port > 0 ? std::to_string(settings.port) : std::string();
  const std::string timeout = settings.connectTimeout > 0 ? std::to_string(settings.connectTimeout) : std::string();
  // Host strings are Windows-1251, and the startup parameters are sent as UTF-8.
  const std::string database = Win1251ToUtf8(settings.database);
  const std::string user = Win1251ToUtf8(settings.username);
  const std::string password = Win1251ToUtf8(settings.password);
  std::vector<const char*> keys, values;
  // Empty values are left out so libpq applies its own defaults; the pointers refer to locals that
  // outlive PQconnectdbParams.
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    keys.push_back(key);
    values.push_back(value.c_str());
  };
  // No client_encoding: the session then speaks the database's own
  // encoding, which the server reports in its first answer.
  std::string options = kSessionOptions;
  if (settings.statementTimeout > 0) {
    // Widened to 64 bits before multiplying so large timeouts do not overflow.
    options += " -c statement_timeout=" + std::to_string(int64_t{settings.statementTimeout} * 1000);
  }
  // An ASCII schema goes into the startup packet; another one waits until
  // the client encoding is known (one more round trip).
  const std::string schema = settings.Option("Schema");
  const bool schemaAtStartup = IsAscii(schema);
  if (!schema.empty() && schemaAtStartup) options += " -c search_path=" + EscapeOption(QuoteIdent(schema));
  const std::string application = "velkor";
  add("host", settings.server);
  add("port", port);
  add("dbname", database);
  add("user", user);
  add("password", password);
  add("connect_timeout", timeout);
  add("options", options);
  add("fallback_application_name", application);
  // PQconnectdbParams expects both arrays to end with a null entry.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    // The message is read before Close frees conn_.
    const std::string reason = Utf8ToWin1251(TrimEnd(conn_ ? PQerrorMessage(conn_) : "out of memory"));
    Close();
    throw Error("cannot connect to PostgreSQL server " + (settings.server.empty() ? "localhost" : settings.server) +
                    ":" + (port.empty() ? "5432" : port) + " (database '" + settings.database + "', user '" +
                    settings.username + "'): " + reason,
                "08001", 0, true);
  }
  ChooseClientEncoding();
  PQsetNoticeReceiver(conn_, &PgConnection::OnNotice, this);
  // Sends no longer block; Await flushes and polls instead.
  PQsetnonblocking(conn_, 1);
  {
    std::lock_guard lock(socketLock_);
    // Published under the lock so that an Interrupt from another thread either sees -1 or a live
    // socket.
    socket_ = PQsocket(conn_);
  }
  connected_ = true;
  // An Interrupt that arrived while socket_ was still -1 only set the flag; it is honoured here.
  if (interrupted_) {  // cut off while it connected
    Close();
    throw LostError("connection is closed");
  }
  const std::string cache = settings.Option("StatementCache");
  // An empty option means 64; negative numbers become 0, and text that does not parse also reads
  // as 0.
  cache_.SetCapacity(cache.empty() ? 64 : static_cast<size_t>(std::max(0L, std::strtol(cache.c_str(), nullptr, 10))));
  if (!schema.empty() && !schemaAtStartup) {
    // The schema is converted to the now-known client encoding before it is sent.
    if (std::optional<Error> error = RunSimple("SET search_path TO " + QuoteIdent(text_.ClientString(schema)))) {
      Close();
      throw *error;
    }
  }
}

void PgConnection::ChooseClientEncoding() {
  const char* reported = PQparameterStatus(conn_, "client_encoding");
  const std::string_view encoding = reported ? reported : "";
  // WIN1251 is the host's own; SQL_ASCII stores bytes as they were given.
  if (encoding == "WIN1251" || encoding == "SQL_ASCII") {
    // No conversion: the session's bytes are the host's.
    text_ = ClientText(false);
    return;
  }
  // Any other encoding converts to UTF-8 on the server, which has every
  // character; the client edge turns what Windows-1251 lacks into "?".
  if (encoding != "UTF8" && PQsetClientEncoding(conn_, "UTF8") != 0) {
    const std::string reason = Utf8ToWin1251(TrimEnd(PQerrorMessage(conn_)));
    Close();
    throw Error("cannot read the database's encoding " + std::string(encoding) + " as UTF-8: " + reason + " (" +
                    describe_ + ")",
                "08001", 0, true);
  }
  text_ = ClientText(true);
}

void PgConnection::Disconnect() { Close(); }

// MarkBroken comes first. socket_ is cleared under the lock before PQfinish, so Interrupt never
// shuts down a descriptor number that is already closed; a second Close finds conn_ null.
void PgConnection::Close() {
  MarkBroken();
  {
    std::lock_guard lock(socketLock_);
    socket_ = -1;
  }
  if (conn_) PQfinish(std::exchange(conn_, nullptr));
}

// Leaves conn_ open so that its error text can still be read; only the session's state is reset.
void PgConnection::MarkBroken() {
  connected_ = false;
  fatalNotice_ = false;
  stream_.Clear();
  ++generation_;
  cache_.Clear();
}

// Shutting the socket down wakes a poll in Await, and the flag lets ResultError report "connection
// is closed".
void PgConnection::Interrupt() {
  std::lock_guard lock(socketLock_);
  interrupted_ = true;
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

bool PgConnection::CheckAlive() {
  if (!conn_ || !connected_) return false;
  // The socket is probed only when no streamed result is being read.
  if (!stream_.Busy()) {
    pollfd p{PQsocket(conn_), POLLIN, 0};
    // A zero-timeout poll: readable input that cannot be consumed means the connection is lost.
    // Pending notifications are then freed.
    if (p.fd < 0 || (poll(&p, 1, 0) > 0 && !PQconsumeInput(conn_))) {
      MarkBroken();
      return false;
    }
    while (PGnotify* n = PQnotifies(conn_)) PQfreemem(n);
  }
  if (PQstatus(conn_) != CONNECTION_OK || fatalNotice_) {
    MarkBroken();
    return false;
  }
  return true;
}

bool PgConnection::InTransaction() const {
  if (!conn_ || !connected_) return false;
  switch (PQtransactionStatus(conn_)) {
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR:
      return true;
    case PQTRANS_ACTIVE:
      // While a command runs, libpq reports ACTIVE, so the state recorded when the stream started
      // is answered instead.
      return streamInTransaction_;
    default:
      return false;
  }
}

void PgConnection::Rollback() {
  // Any open stream is ended before a new command, since the connection carries one query at a
  // time.
  stream_.Free();
  if (!conn_ || !connected_) throw LostError("connection is not connected");
  if (std::optional<Error> error = RunSimple("ROLLBACK")) throw *error;
}

void PgConnection::OnNotice(void* self, const PGresult* result) {
  const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
    static_cast<PgConnection*>(self)->fatalNotice_ = true;
  }
}

const SqlLexicon& PgConnection::Lexicon() const { return kPgLexicon; }

void PgConnection::AppendPlaceholder(std::string& sql, int n) const {
  // PostgreSQL placeholders are numbered: $1, $2 and so on.
  sql += '$';
  sql += std::to_string(n);
}

ExecResult PgConnection::Execute(const Statement& statement) {
  stream_.Free();
  if (!conn_ || !connected_) throw LostError("connection is not connected");
  State& state = StateOf(statement);
  state.params.Bind(statement.params, text_.Utf8());
  return Execute(state, statement.streaming);
}

PgConnection::State& PgConnection::StateOf(const Statement& statement) {
  auto* state = dynamic_cast<State*>(statement.state.get());
  // A State is reused only under the same encoding; after a reconnect to another encoding the SQL
  // is converted again.
  if (state && state->utf8 == text_.Utf8()) return *state;
  auto made = std::make_unique<State>();
  made->utf8 = text_.Utf8();
  made->sql = text_.ClientString(statement.sql);
  state = made.get();
  statement.state = std::move(made);
  return *state;
}

PgColumnsPtr PgConnection::ColumnsOf(const PGresult* result, State& state) {
  // The column layout is rebuilt only when the result no longer fits the one held.
  if (!state.columns || !state.columns->Fit(result)) state.columns = std::make_shared<PgColumns>(result, Utf8());
  return state.columns;
}

ExecResult PgConnection::Execute(State& state, bool streaming) {
  const std::string_view sql = state.sql;
  const PgParams& params = state.params;
  const std::string_view types = params.TypeKey();
  // Prepared statements are keyed by SQL text together with parameter types.
  const std::string* name = cache_.Find(sql, types);
  std::string prepared;
  if (!name && cache_.ShouldKeep(sql, types)) {
    prepared = Prepare(sql, params);
    name = &prepared;
  }
  if (!name) return Collect(Run(sql, streaming, params, {}), streaming, state);
  Outcome outcome = Run(sql, streaming, params, *name);
  if (outcome.stale) {
    cache_.Remove(sql, types);
    // Inside a failed transaction a retry would fail too, so the stale error is kept and Collect
    // throws it.
    if (PQtransactionStatus(conn_) != PQTRANS_INERROR) outcome = Run(sql, streaming, params, {});
  }
  return Collect(std::move(outcome), streaming, state);
}

PgConnection::Outcome PgConnection::Run(std::string_view sql, bool streaming, const PgParams& p,
                                        const std::string& name) {
  const bool named = !name.empty();
  // libpq wants zero-terminated text: sql is a State's string.
  const char* text = sql.data();
  // Recorded before sending, since after the send libpq reports ACTIVE.
  if (streaming) streamInTransaction_ = InTransaction();
  Sent(named ? PQsendQueryPrepared(conn_, name.c_str(), p.Count(), p.Values(), p.Lengths(), p.Formats(), 0)
             : PQsendQueryParams(conn_, text, p.Count(), p.Types(), p.Values(), p.Lengths(), p.Formats(), 0));
  // Single-row mode must be chosen right after sending, before any result is read.
  if (streaming) PQsetSingleRowMode(conn_);
  Outcome o{NextResult(), false};
  o.stale = IsStale(o.result.get(), name, p.InferredTypes());
  // Non-streaming runs, and stale ones, read the remaining results so the connection is idle for
  // the next command; a stream leaves them to its row reader.
  if (!streaming || o.stale) DiscardResults();
  return o;
}

ExecResult PgConnection::Collect(Outcome outcome, bool streaming, State& state) {
  PGresult* r = outcome.result.get();
  const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  // The first row of a stream: PgStreamRows takes the result and reads the rest.
  if (status == PGRES_SINGLE_TUPLE) {
    PgColumnsPtr columns = ColumnsOf(r, state);
    return {std::make_unique<PgStreamRows>(*this, std::move(outcome.result), std::move(columns)), 0};
  }
  // A streamed command that produced no row still has results to drain.
  if (streaming) DiscardResults();
  // PQcmdTuples is empty for commands without a count, which atoll reads as 0.
  const int64_t affected = r ? std::atoll(PQcmdTuples(r)) : 0;
  switch (status) {
    case PGRES_TUPLES_OK: {
      PgColumnsPtr columns = ColumnsOf(r, state);
      return {std::make_unique<PgResultRows>(*this, std::move(outcome.result), std::move(columns)), affected};
    }
    case PGRES_COMMAND_OK: case PGRES_EMPTY_QUERY:
      return {nullptr, affected};
    case PGRES_COPY_IN: case PGRES_COPY_OUT: case PGRES_COPY_BOTH:
      DiscardResults();
      throw Error("COPY statements are not supported: " + describe_);
    default:
      throw ResultError(r);
  }
}

// Reads every result, keeps the first error, and stops early once ResultError has marked the
// connection broken.
std::optional<Error> PgConnection::RunSimple(const std::string& sql) {
  Sent(PQsendQuery(conn_, sql.c_str()));
  std::optional<Error> error;
  while (PgResultPtr r = NextResult()) {
    if (!error && Failed(r.get())) error = ResultError(r.get());
    if (!connected_) break;
  }
  return error;
}

std::string PgConnection::Prepare(std::string_view sql, const PgParams& params) {
  // Names run velkor_1, velkor_2 and so on for each connection.
  std::string name = "velkor_" + std::to_string(++prepared_);
  Sent(PQsendPrepare(conn_, name.c_str(), sql.data(), params.Count(), params.Types()));
  PgResultPtr r = NextResult();
  DiscardResults();
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) throw ResultError(r.get());
  // A name the cache pushed out is deallocated on the server; any error from that is ignored.
  if (std::optional<std::string> evicted = cache_.Add(sql, params.TypeKey(), name)) Deallocate(*evicted);
  return name;
}

void PgConnection::Deallocate(const std::string& name) { RunSimple("DEALLOCATE " + name); }

std::vector<int> PgConnection::NotNullColumns(Oid table) {
  stream_.Free();
  if (!conn_ || !connected_) throw LostError("connection is not connected");
  const std::string oid = std::to_string(table);
  const char* values[] = {oid.c_str()};
  const Oid types[] = {26};  // oid
  Sent(PQsendQueryParams(conn_,
                         "select attnum from pg_catalog.pg_attribute where attrelid = $1 and attnotnull and attnum > 0",
                         1, types, values, nullptr, nullptr, 0));
  PgResultPtr r = NextResult();
  DiscardResults();
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw ResultError(r.get());
  std::vector<int> columns;
  for (int row = 0; row < PQntuples(r.get()); ++row) columns.push_back(std::atoi(PQgetvalue(r.get(), row, 0)));
  return columns;
}

void PgConnection::Sent(int accepted) {
  // A zero answer from a libpq send function means the command was not queued.
  if (!accepted) throw ResultError(nullptr);
}

// Flushes and polls until libpq has a whole result or fails. The deadline is fixed once per wait;
// when it passes, the connection is closed and 57014 is thrown. A 31000 ms limit reports 30 s.
void PgConnection::Await() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      waitLimitMs_ >= 0 ? Clock::now() + std::chrono::milliseconds(waitLimitMs_) : Clock::time_point::max();
  for (;;) {
    const int unsent = PQflush(conn_);
    if (unsent < 0 || (unsent == 0 && !PQisBusy(conn_))) return;  // a failure is PQgetResult's to report
    pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0};
    if (p.fd < 0) return;
    int wait = -1;
    if (waitLimitMs_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<int64_t>(left, 0));
    }
    const int ready = poll(&p, 1, wait);
    // A poll broken by a signal is simply retried.
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      Close();
      throw Error("the server did not answer within the statement timeout of " +
                      std::to_string((waitLimitMs_ - kClientGraceMs) / 1000) + " s: " + describe_,
                  "57014", 0, true);
    }
    // Other poll errors, or input that cannot be read, return so that the next result reports the
    // failure.
    if (ready < 0 || ((p.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(conn_))) return;
  }
}

// Reads until libpq has no more results; COPY input is ended and COPY output is drained so the
// session stays usable.
void PgConnection::DiscardResults() {
  if (!conn_) return;
  while (PgResultPtr r = NextResult()) {
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
      PQputCopyEnd(conn_, "COPY is not supported");
    } else if (status == PGRES_COPY_OUT) {
      char* buffer = nullptr;
      while (PQgetCopyData(conn_, &buffer, 0) > 0) PQfreemem(buffer);
    }
    if (!connected_ || PQstatus(conn_) != CONNECTION_OK) return;
  }
}

Error PgConnection::ResultError(const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlState = state ? state : "";
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = TrimEnd(primary ? primary : conn_ ? PQerrorMessage(conn_) : "no connection");
  if (message.empty()) message = "the statement failed";
  const char* detail = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL) : nullptr;
  // Lost only when libpq says so, or when the server announced it ends the
  // session (FATAL): a statement error of class 08 (08P01 answers a
  // malformed bind) leaves a healthy connection.
  const char* severity = result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
  const bool fatal = severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC");
  // fatalNotice_ covers a FATAL notice that arrived outside any result.
  const bool lost = !conn_ || PQstatus(conn_) != CONNECTION_OK || fatal || fatalNotice_;
  // A loss caused by Interrupt is reported as a closed connection, not as the server's message.
  if (lost && interrupted_) {
    MarkBroken();
    return LostError("connection is closed");
  }
  std::string text = text_.HostString(message);
  if (detail) {
    text += '\n';
    text += text_.HostString(detail);
  }
  if (!sqlState.empty()) {
    text += " [SQLSTATE ";
    text += sqlState;
    text += ']';
  }
  // Only lost connections get the connection description appended and are marked broken.
  if (lost) {
    text += " (";
    text += describe_;
    text += ')';
    MarkBroken();
  }
  return Error(text, sqlState, 0, lost);
}

Error PgConnection::LostError(std::string_view what) const {
  return Error(std::string(what) + ": " + describe_, "08003", 0, true);
}

}  // namespace velkor::dac::pg
