/*
 * Connects to a Firebird database through its object API, either to an in-process engine or to a
 * remote server, and runs statements prepared through a shared statement cache. A statement runs
 * in one of three kinds of transaction: a shared read-only read-committed one counted by
 * readUsers_, a write transaction of its own that is committed right after it, or an explicit one
 * begun and ended by transaction-control statements. Execute prepares the statement or reuses a
 * cached one, then routes it by type to transaction control, DDL with retries, a buffered or
 * streamed cursor, or a plain run. Firebird exceptions become Error through Fail, which tells an
 * interrupt, a timeout and a lost connection apart. A watchdog armed per call first cancels and
 * then aborts a call that runs past the statement timeout. Schema changes move the epoch of the
 * connection group, so each member flushes statements prepared against the old tables.
 */
#include "dac/ib/IbConnection.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "util/Win1251.h"

namespace velkor::dac::ib {

namespace {

using Firebird::FbException;
using Firebird::IStatus;

// Read-only read committed: the server treats it as committed from its start.
const unsigned char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                  isc_tpb_nowait};
// Writers wait on lock conflicts (isc_tpb_wait), while the shared read transaction fails at once
// (isc_tpb_nowait).
const unsigned char kWriteTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                   isc_tpb_wait};
// DDL waits this long for what other attachments (other processes, other
// groups) still hold on its objects, then fails with "object ... is in use"
// instead of hanging for as long as they keep it.
constexpr unsigned char kDdlLockTimeout = 10;  // seconds
// isc_tpb_lock_timeout takes a length byte (1) followed by the value in seconds.
const unsigned char kDdlTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait, isc_tpb_lock_timeout, 1, kDdlLockTimeout};
constexpr int kDdlAttempts = 20;  // two attachments racing lose half the time each
constexpr unsigned kDialect = SQL_DIALECT_V6;
constexpr unsigned kSegment = 32768;
// How long a call may go on after the server was asked to cancel it before
// the connection is cut.
constexpr std::chrono::seconds kCancelGrace{1};
// Firebird 3 SQL: the standard rules and q'{...}' strings.
constexpr SqlLexicon kIbLexicon{.alternativeQuotes = true};

// Lower-cases and drops '-' and '_', so "UTF-8", "utf_8" and "Utf8" all become "utf8".
std::string Plain(std::string_view charset) {
  std::string plain;
  for (char c : charset) {
    if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return plain;
}

// The connection character set the "Charset" option names.
std::string ClientCharset(std::string_view option) {
  // A name that is not recognised goes to the server upper-cased: "koi8r" becomes "KOI8R".
  if (ClientText::NamesWin1251(option)) return "WIN1251";
  if (Plain(option) == "utf8") return "UTF8";
  std::string upper(option);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// formatStatus ends its text with line breaks; they are trimmed before the codes are appended.
std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Steps two entries at a time, reading each as a kind and a value, and compares only gds entries.
// A code anywhere in the chain matches, not just the first one.
bool HasCode(const IStatus* status, ISC_STATUS code) {
  const intptr_t* v = status->getErrors();
  for (size_t k = 0; v[k] != isc_arg_end; k += 2) {
    if (v[k] == isc_arg_gds && v[k + 1] == code) return true;
  }
  return false;
}

// The status as text with its codes: "message [SQLCODE -204, GDS 335544580, SQLSTATE 42S02]".
struct StatusText {
  std::string message;
  std::string sqlState;
  int gds = 0;
};

// gds is the first code when the vector starts with a gds entry, else 0. state holds five
// characters and a terminator, and an empty SQLSTATE is left out of the text.
StatusText Describe(Firebird::IUtil* util, const IStatus* status) {
  char text[4096];
  util->formatStatus(text, sizeof text, const_cast<IStatus*>(status));
  const intptr_t* v = status->getErrors();
  StatusText t;
  t.message = TrimEnd(text);
  t.gds = v[0] == isc_arg_gds ? static_cast<int>(v[1]) : 0;
  char state[6] = {};
  fb_sqlstate(state, v);
  t.sqlState = state;
  t.message += " [SQLCODE " + std::to_string(isc_sqlcode(v)) + ", GDS " + std::to_string(t.gds);
  if (!t.sqlState.empty()) t.message += ", SQLSTATE " + t.sqlState;
  t.message += ']';
  return t;
}

// Only these statement types report affected rows; Run answers 0 for any other type.
bool IsDml(unsigned type) {
  return type == isc_info_sql_stmt_insert || type == isc_info_sql_stmt_update || type == isc_info_sql_stmt_delete;
}

// "COMMIT RETAIN", "ROLLBACK WORK RETAINING": the transaction goes on.
bool Retaining(std::string_view sql) {
  // Any occurrence of "RETAIN" counts, so "RETAINING" matches as well.
  std::string upper(sql);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("RETAIN") != std::string::npos;
}

// A procedure name as written in a statement: plain names as they are (the
// server upper-cases them), anything else quoted.
std::string ProcedureName(std::string_view name) {
  // Example: ORDERS_1 stays as it is. "my proc" becomes "\"my proc\"", and a quote inside a name
  // is doubled.
  const bool plain = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
                     });
  if (plain) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The setter is chosen from the column's type: an Integer goes in as 32, 16 or 64 bits, and a
// DateTime as a date, a time or a timestamp. Decimal text is converted to a double through strtod.
// A Boolean is set as a smallint and then retyped.
void SetFromValue(Param& param, const ColumnInfo& column, const Value& v) {
  switch (v.kind) {
    case Value::Null: param.Clear(); param.SetDataType(column.type); return;
    case Value::Integer: return column.type == ftInteger ? param.SetAsInteger(static_cast<int32_t>(v.i))
                                : column.type == ftSmallint ? param.SetAsSmallInt(static_cast<int16_t>(v.i))
                                                            : param.SetAsLargeInt(v.i);
    case Value::Boolean: param.SetAsSmallInt(static_cast<int16_t>(v.i)); param.SetDataType(ftBoolean); return;
    case Value::Float: return param.SetAsFloat(v.f);
    case Value::Decimal: return param.SetAsFloat(std::strtod(std::string(v.s).c_str(), nullptr));
    case Value::Text: return column.type == ftMemo ? param.SetAsMemo(v.s) : param.SetAsString(v.s);
    case Value::Bytes: return param.SetAsBlob(v.s);
    case Value::DateTime:
      return column.type == ftDate ? param.SetAsDate(v.f)
             : column.type == ftTime ? param.SetAsTime(v.f) : param.SetAsDateTime(v.f);
  }
}

// In the Firebird object API, a rollback that succeeds also releases the interface. The explicit
// release is only needed when the rollback failed, for instance because the connection is gone.
void RollbackOrRelease(Firebird::ITransaction* transaction) {
  Firebird::CheckStatusWrapper status(Firebird::fb_get_master_interface()->getStatus());
  transaction->rollback(&status);
  if (status.getState() & IStatus::STATE_ERRORS) transaction->release();
  status.dispose();
}

}  // namespace

// A prepared statement in use by one execution; given back when the use
// ends unless a stream took it.
class IbConnection::Use {
 public:
  // Holds one use of the prepared statement. Take hands that use to a stream, so the destructor
  // then gives nothing back.
  Use(IbConnection& connection, IbPrepared* prepared) : connection_(connection), prepared_(prepared) {}
  ~Use() {
    if (prepared_) connection_.ReleasePrepared(prepared_);
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  IbPrepared& Get() { return *prepared_; }
  IbPrepared* Take() { return std::exchange(prepared_, nullptr); }

 private:
  IbConnection& connection_;
  IbPrepared* prepared_;
};

// Records how many exceptions are in flight at the start, so the destructor can tell a normal
// return from unwinding out of the call.
IbConnection::Watch::Watch(IbConnection& connection)
    : connection_(connection), exceptions_(std::uncaught_exceptions()) {
  if (connection_.statementTimeout_.count() > 0) connection_.watchdog_.Arm(connection_.statementTimeout_, kCancelGrace);
}

IbConnection::Watch::~Watch() {
  if (connection_.statementTimeout_.count() == 0) return;
  connection_.watchdog_.Disarm();
  if (std::uncaught_exceptions() > exceptions_) return;  // the failure tells what the watchdog did
  // The call ended just as the watchdog acted.
  switch (connection_.watchdog_.Reached()) {
    case IbWatchdog::Stage::Quiet: break;
    case IbWatchdog::Stage::Cancelled: connection_.Ping(); break;
    case IbWatchdog::Stage::Aborted: connection_.MarkBroken(); break;
  }
}

IbConnection::IbConnection()
    : master_(Firebird::fb_get_master_interface()),
      util_(master_->getUtilInterface()),
      status_(master_->getStatus()),
      watchdog_([this](IbWatchdog::Stage stage) { CancelForTimeout(stage); }) {}

IbConnection::~IbConnection() {
  Close();
  status_.dispose();
}

// Example: server "srv", port 3051 and database "/data/x.fdb" give "srv/3051:/data/x.fdb". The
// port is not added when the server name already holds a '/'. An empty server leaves only the
// database path, for the in-process engine.
std::string IbConnection::Target(const ConnectSettings& settings) {
  if (settings.server.empty()) return settings.database;
  std::string target = settings.server;
  if (settings.port > 0 && target.find('/') == std::string::npos) target += "/" + std::to_string(settings.port);
  return target + ":" + settings.database;
}

void IbConnection::Connect(const ConnectSettings& settings) {
  // Closing first means a reconnect drops the streams, statements and transactions of the old
  // attachment before the new one is made.
  Close();
  interrupted_ = false;
  watchdog_.Reset();
  statementTimeout_ = std::chrono::seconds(std::max(0, settings.statementTimeout));
  describe_ = settings.Describe();
  const std::string charset = ClientCharset(settings.Option("Charset"));
  text_ = ClientText(charset == "UTF8");
  const std::string target = Target(settings);
  const bool inProcess = settings.server.empty();
  Firebird::IXpbBuilder* dpb = nullptr;
  Firebird::IProvider* dispatcher = master_->getDispatcher();
  try {
    dpb = util_->getXpbBuilder(&status_, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status_, isc_dpb_user_name, settings.username.c_str());
    dpb->insertString(&status_, isc_dpb_password, settings.password.c_str());
    dpb->insertString(&status_, isc_dpb_lc_ctype, charset.c_str());
    if (settings.connectTimeout > 0) dpb->insertInt(&status_, isc_dpb_connect_timeout, settings.connectTimeout);
    // No falling back from one to the other: an empty server name means
    // this process's engine, a server name that server.
    dpb->insertString(&status_, isc_dpb_config, inProcess ? "Providers=Engine12" : "Providers=Remote");
    Firebird::IAttachment* attached = dispatcher->attachDatabase(&status_, target.c_str(),
                                                                 dpb->getBufferLength(&status_), dpb->getBuffer(&status_));
    // attachment_ is set under interruptLock_, so Interrupt and CancelForTimeout on other threads
    // see either null or a complete attachment.
    std::lock_guard lock(interruptLock_);
    attachment_ = attached;
  } catch (const FbException& e) {
    // The builder and dispatcher are freed on this path as well. SQLSTATE 08001 is used when the
    // server gives none.
    if (dpb) dpb->dispose();
    dispatcher->release();
    StatusText t = Describe(util_, e.getStatus());
    std::string message = "cannot connect to " + describe_ + " as user '" + settings.username + "': " +
                          text_.HostString(t.message);
    if (inProcess && t.message.find("directive access failed") != std::string::npos) {
      message += " (the in-process engine keeps its lock files in that folder: point FIREBIRD_LOCK at a writable one)";
    }
    throw Error(message, t.sqlState.empty() ? "08001" : t.sqlState, t.gds, true);
  }
  dpb->dispose();
  dispatcher->release();
  connected_ = true;
  const std::string capacity = settings.Option("StatementCache");
  // An empty option gives 64. Text that is not a number gives 0 through strtol, and a negative
  // number is raised to 0.
  cache_.SetCapacity(capacity.empty() ? 64 : static_cast<size_t>(std::max(0L, std::strtol(capacity.c_str(), nullptr, 10))));
  // Without a group in the settings, the connection gets a group of its own. epoch_ records the
  // group's state now, so SyncEpoch notices later schema changes.
  group_ = settings.group ? settings.group : std::make_shared<ConnectionGroup>();
  group_->Join(this);
  epoch_ = group_->Epoch();
}

void IbConnection::Disconnect() { Close(); }

// Order matters: streams end first, while the cache and transactions they use still exist. Then
// statements are freed, the group is left, the explicit transaction is rolled back and the
// read-only one committed, and only then is the attachment detached. Once connected_ is false,
// each object is only released locally and no server call is made.
void IbConnection::Close() {
  // exchange empties streams_ before the loop, so a stream that removes itself through StreamEnded
  // during Abort does not change the list being iterated.
  for (IbStreamRows* stream : std::exchange(streams_, {})) stream->Abort();
  {
    std::lock_guard lock(cache_.Mutex());
    cache_.Clear(connected_);
  }
  if (group_) std::exchange(group_, nullptr)->Leave(this);
  Firebird::CheckStatusWrapper status(master_->getStatus());
  if (explicit_) {
    if (connected_) explicit_->rollback(&status);
    if (!connected_ || (status.getState() & IStatus::STATE_ERRORS)) explicit_->release();
    explicit_ = nullptr;
    status.init();
  }
  {
    std::lock_guard lock(cache_.Mutex());
    if (read_) {
      if (connected_) read_->commit(&status);
      if (!connected_ || (status.getState() & IStatus::STATE_ERRORS)) read_->release();
      read_ = nullptr;
      status.init();
    }
    readUsers_ = 0;
  }
  Firebird::IAttachment* attachment = nullptr;
  {
    std::lock_guard lock(interruptLock_);
    attachment = std::exchange(attachment_, nullptr);
  }
  if (attachment) {
    // Detaching rolls back what orphaned streams left open.
    if (connected_) attachment->detach(&status);
    if (!connected_ || (status.getState() & IStatus::STATE_ERRORS)) attachment->release();
  }
  status.dispose();
  connected_ = false;
  explicitDdl_ = false;
}

// Makes no server calls: every interface is only released locally. Streams are orphaned rather
// than aborted, since the server can no longer answer. connected_ goes false first, so a later
// Close also just releases.
void IbConnection::MarkBroken() {
  connected_ = false;
  for (IbStreamRows* stream : std::exchange(streams_, {})) stream->Orphan();
  {
    std::lock_guard lock(cache_.Mutex());
    cache_.Clear(false);
    if (read_) std::exchange(read_, nullptr)->release();
    readUsers_ = 0;
  }
  if (explicit_) std::exchange(explicit_, nullptr)->release();
  explicitDdl_ = false;
}

// A cancel that arrived after its call had ended makes the first ping fail with isc_cancelled. The
// second ping then shows whether the connection really answers.
bool IbConnection::Ping() {
  if (!attachment_) return false;
  Firebird::CheckStatusWrapper status(master_->getStatus());
  attachment_->ping(&status);
  if ((status.getState() & IStatus::STATE_ERRORS) && HasCode(&status, isc_cancelled)) {
    status.init();
    attachment_->ping(&status);
  }
  const bool alive = !(status.getState() & IStatus::STATE_ERRORS);
  status.dispose();
  return alive;
}

bool IbConnection::CheckAlive() {
  if (!connected_) return false;
  if (Ping()) return true;
  MarkBroken();
  return false;
}

const SqlLexicon& IbConnection::Lexicon() const { return kIbLexicon; }

void IbConnection::AppendPlaceholder(std::string& sql, int) const { sql += '?'; }

// The const_cast is needed only to lock the cache's mutex inside a const method.
size_t IbConnection::PreparedCount() const {
  auto& cache = const_cast<IbStatementCache&>(cache_);
  std::lock_guard lock(cache.Mutex());
  return cache.Count();
}

Error IbConnection::LostError(std::string_view what) const {
  return Error(std::string(what) + ": " + describe_, "08003", 0, true);
}

// Setting interrupted_ makes Fail treat the failure of the running call as a closed connection.
// The lock keeps Connect and Close from swapping attachment_ during the cancel.
void IbConnection::Interrupt() {
  std::lock_guard lock(interruptLock_);
  interrupted_ = true;
  if (!attachment_) return;
  Firebird::CheckStatusWrapper status(master_->getStatus());
  attachment_->cancelOperation(&status, fb_cancel_raise);
  status.dispose();
}

// A watchdog in the Cancelled stage asks the server to raise an error in the call
// (fb_cancel_raise). In the Aborted stage it asks it to drop the call (fb_cancel_abort).
void IbConnection::CancelForTimeout(IbWatchdog::Stage stage) {
  std::lock_guard lock(interruptLock_);
  if (!attachment_) return;
  Firebird::CheckStatusWrapper status(master_->getStatus());
  attachment_->cancelOperation(&status, stage == IbWatchdog::Stage::Aborted ? fb_cancel_abort : fb_cancel_raise);
  status.dispose();
}

// An abort always means a lost connection. A cancel counts as a timeout only when the error
// carries isc_cancelled and the connection still answers a ping. Otherwise the failure is handled
// like any other error.
std::optional<Error> IbConnection::TimeoutError(const FbException& e) {
  const IbWatchdog::Stage stage = watchdog_.Reached();
  if (stage == IbWatchdog::Stage::Quiet) return std::nullopt;
  const std::string limit = std::to_string(statementTimeout_.count()) + " s: " + describe_;
  if (stage == IbWatchdog::Stage::Aborted) {
    MarkBroken();
    return Error("the server did not answer within the statement timeout of " + limit, "57014", 0, true);
  }
  if (!HasCode(e.getStatus(), isc_cancelled) || !Ping()) return std::nullopt;
  return Error("the statement ran longer than the statement timeout of " + limit, "57014", isc_cancelled, false);
}

bool IbConnection::InTransaction() const { return explicit_ != nullptr; }

void IbConnection::Rollback() {
  if (!connected_) throw LostError("connection is not connected");
  try {
    Watch watch(*this);
    EndExplicit(false, false);
  } catch (const FbException& e) {
    throw Fail(e);
  }
}

// Checks run in this order: interrupt, then timeout, then the general case. After any other error,
// a failed Ping marks the connection broken and flags the Error as lost, and the message names the
// connection.
Error IbConnection::Fail(const FbException& e) {
  if (interrupted_) {
    MarkBroken();
    return LostError("connection is closed");
  }
  if (std::optional<Error> timeout = TimeoutError(e)) return *std::move(timeout);
  StatusText t = Describe(util_, e.getStatus());
  const bool lost = !Ping();
  std::string message = text_.HostString(t.message);
  if (lost) {
    message += " (" + describe_ + ")";
    MarkBroken();
  }
  return Error(message, t.sqlState, t.gds, lost);
}

// The epoch is compared without the lock. The cache is flushed under the lock only when another
// member has changed the schema since.
void IbConnection::SyncEpoch() {
  const uint64_t epoch = group_->Epoch();
  if (epoch == epoch_) return;
  std::lock_guard lock(cache_.Mutex());
  cache_.Flush();
  epoch_ = epoch;
}

void IbConnection::AnnounceDdl() {
  group_->AnnounceSchemaChange();
  epoch_ = group_->Epoch();
}

// The shared read transaction is committed only when no statement is using it. While readUsers_ is
// above 0 it stays open, and the flush alone applies.
void IbConnection::SchemaChanging() {
  std::lock_guard lock(cache_.Mutex());
  cache_.Flush();
  if (!read_ || readUsers_ > 0 || !connected_) return;
  Firebird::CheckStatusWrapper status(master_->getStatus());
  read_->commit(&status);
  if (status.getState() & IStatus::STATE_ERRORS) read_->release();
  read_ = nullptr;
  status.dispose();
}

// When a schema change happened while the statement was in use, the cache is flushed as soon as
// the statement comes back.
void IbConnection::ReleasePrepared(IbPrepared* prepared) {
  std::lock_guard lock(cache_.Mutex());
  cache_.Release(prepared);
  if (group_ && group_->Epoch() != epoch_) {
    cache_.Flush();
    epoch_ = group_->Epoch();
  }
}

void IbConnection::StreamEnded(IbStreamRows* stream) { std::erase(streams_, stream); }

// Fail runs before the cleanup because it pings and may mark the connection broken. That decides
// between a server rollback and a local release.
void IbConnection::EndTransaction(Firebird::ITransaction* transaction, bool commit) {
  if (!commit) return RollbackOrRelease(transaction);
  try {
    transaction->commit(&status_);
  } catch (const FbException& e) {
    Error error = Fail(e);
    if (connected_) RollbackOrRelease(transaction);
    else transaction->release();
    throw error;
  }
}

// The transaction is started only on first use and then shared. Each caller must pair this with
// ReleaseRead.
Firebird::ITransaction* IbConnection::AcquireRead() {
  std::lock_guard lock(cache_.Mutex());
  if (!read_) read_ = attachment_->startTransaction(&status_, sizeof kReadTpb, kReadTpb);
  ++readUsers_;
  return read_;
}

void IbConnection::ReleaseRead() {
  std::lock_guard lock(cache_.Mutex());
  if (readUsers_ > 0) --readUsers_;
}

Firebird::ITransaction* IbConnection::StartWrite() {
  return attachment_->startTransaction(&status_, sizeof kWriteTpb, kWriteTpb);
}

Firebird::ITransaction* IbConnection::StartDdl() {
  return attachment_->startTransaction(&status_, sizeof kDdlTpb, kDdlTpb);
}

// A cache hit only counts one more user. A new prepare needs a transaction: the explicit one if
// open, otherwise the shared read one, which is handed back right after the prepare. Setting
// transaction to null marks it as handed back, so the catch block does not release it twice.
IbPrepared* IbConnection::Prepare(const std::string& sql) {
  {
    std::lock_guard lock(cache_.Mutex());
    if (IbPrepared* p = cache_.Find(sql)) {
      ++p->users;
      return p;
    }
  }
  auto p = std::make_unique<IbPrepared>();
  Firebird::ITransaction* transaction = explicit_ ? explicit_ : AcquireRead();
  try {
    p->statement = attachment_->prepare(&status_, transaction, static_cast<unsigned>(sql.size()), sql.c_str(),
                                        kDialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (!explicit_) {
      transaction = nullptr;
      ReleaseRead();
    }
    p->type = p->statement->getType(&status_);
    p->cursor = (p->statement->getFlags(&status_) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
    Firebird::IMessageMetadata* in = p->statement->getInputMetadata(&status_);
    p->input = DescribeFields(in, status_);
    // Input metadata is kept only when the statement has parameters, and output metadata only when
    // it has columns.
    if (p->input.empty()) in->release();
    else p->inputMeta = in;
    Firebird::IMessageMetadata* out = p->statement->getOutputMetadata(&status_);
    if (out->getCount(&status_) == 0) {
      out->release();
    } else {
      p->output = out;
      p->outputLength = out->getMessageLength(&status_);
      p->columns = DescribeColumns(out, status_, text_.Utf8());
    }
  } catch (...) {
    if (transaction && !explicit_) ReleaseRead();
    p->Free(connected_);
    throw;
  }
  p->users = 1;
  IbPrepared* raw = p.get();
  // Transaction-control and DDL statements are kept apart from the cache (Keep) instead of being
  // found again by their text.
  const bool control = p->type == isc_info_sql_stmt_ddl || p->type == isc_info_sql_stmt_start_trans ||
                       p->type == isc_info_sql_stmt_commit || p->type == isc_info_sql_stmt_rollback;
  std::lock_guard lock(cache_.Mutex());
  if (cache_.Enabled() && !control) {
    cache_.Add(sql, std::move(p));
  } else {
    cache_.Keep(std::move(p));
  }
  return raw;
}

// The metadata is built from the statement's own metadata as adjusted by params. It is cached
// under params.Key(), so running again with the same parameter layout builds nothing, and a
// replaced one is released.
Firebird::IMessageMetadata* IbConnection::InputMeta(IbPrepared& prepared, const IbParams& params) {
  if (prepared.paramMeta && prepared.paramKey == params.Key()) return prepared.paramMeta;
  Firebird::IMetadataBuilder* builder = prepared.inputMeta->getBuilder(&status_);
  try {
    params.Apply(builder, status_);
    Firebird::IMessageMetadata* meta = builder->getMetadata(&status_);
    builder->release();
    if (prepared.paramMeta) prepared.paramMeta->release();
    prepared.paramMeta = meta;
    prepared.paramKey = params.Key();
    return meta;
  } catch (...) {
    builder->release();
    throw;
  }
}

// Blob parameters are written through WriteBlob in the same transaction the statement will run in.
// Context carries the connection and that transaction through the void* of the callback.
const unsigned char* IbConnection::BindInput(IbPrepared& prepared, IbParams& params,
                                             Firebird::ITransaction* transaction, Firebird::IMessageMetadata*& meta) {
  meta = nullptr;
  if (prepared.input.empty()) return nullptr;
  meta = InputMeta(prepared, params);
  struct Context {
    IbConnection* self;
    Firebird::ITransaction* transaction;
  } context{this, transaction};
  params.Fill(meta, status_,
              [](void* c, const IbField& target, std::string_view bytes) {
                auto* ctx = static_cast<Context*>(c);
                return ctx->self->WriteBlob(ctx->transaction, target, bytes);
              },
              &context);
  return params.Buffer();
}

ExecResult IbConnection::Execute(const Statement& statement) {
  if (!connected_) throw LostError("connection is not connected");
  Statement converted;
  const Statement* st = &statement;
  // On a UTF-8 connection, SQL text that is not pure ASCII is sent as a converted copy; the
  // caller's statement is left untouched.
  if (text_.Utf8() && !IsAscii(statement.sql)) {
    converted = Statement{text_.ClientString(statement.sql), statement.params, statement.streaming};
    st = &converted;
  }
  try {
    Watch watch(*this);
    SyncEpoch();
    Use use(*this, Prepare(st->sql));
    IbPrepared& p = use.Get();
    switch (p.type) {
      case isc_info_sql_stmt_start_trans: BeginExplicit(p); return {};
      case isc_info_sql_stmt_commit: case isc_info_sql_stmt_rollback:
        EndExplicit(p.type == isc_info_sql_stmt_commit, Retaining(st->sql));
        return {};
      case isc_info_sql_stmt_ddl: return RunDdl(p, st->sql);
      default: break;
    }
    if (p.cursor) return OpenCursor(use, *st);
    return Run(p, *st);
  } catch (const FbException& e) {
    throw Fail(e);
  }
}

// Without an explicit transaction, the statement gets a write transaction of its own, committed
// when it succeeds. Setting it to null after the commit keeps the catch block from rolling back a
// committed transaction. Blob output is fetched before the commit, through the same transaction.
ExecResult IbConnection::Run(IbPrepared& prepared, const Statement& statement) {
  Firebird::ITransaction* transaction = explicit_;
  const bool owned = transaction == nullptr;
  if (owned) transaction = StartWrite();
  try {
    IbParams params(statement.params, prepared.input, text_.Utf8());
    Firebird::IMessageMetadata* in;
    const unsigned char* input = BindInput(prepared, params, transaction, in);
    std::unique_ptr<IbRows> rows;
    unsigned char* output = nullptr;
    if (prepared.output) {
      rows = std::make_unique<IbRows>(prepared.columns, prepared.outputLength);
      rows->SetUtf8(text_.Utf8());
      output = rows->Buffer().Append();
    }
    prepared.statement->execute(&status_, transaction, in, const_cast<unsigned char*>(input), prepared.output, output);
    if (rows) ReadBlobs(transaction, rows->Layout().BlobFields(), rows->Buffer(), output);
    const int64_t affected = IsDml(prepared.type) ? static_cast<int64_t>(prepared.statement->getAffectedRecords(&status_)) : 0;
    if (owned) {
      transaction->commit(&status_);
      transaction = nullptr;
    }
    return {std::move(rows), affected};
  } catch (...) {
    if (owned && transaction && connected_) RollbackOrRelease(transaction);
    throw;
  }
}

// The transaction is chosen by context. An open explicit transaction is borrowed. A cursor
// statement that is not a select gets a write transaction of its own. A select uses the shared
// read transaction. If the server refuses it as a read-only transaction, OpenIn has already given
// back its read use, and the select runs again in a write transaction.
ExecResult IbConnection::OpenCursor(Use& use, const Statement& statement) {
  if (explicit_) return OpenIn(use, statement, explicit_, IbTxUse::Borrowed);
  if (use.Get().type != isc_info_sql_stmt_select) return OpenIn(use, statement, StartWrite(), IbTxUse::Owned);
  try {
    return OpenIn(use, statement, AcquireRead(), IbTxUse::Read);
  } catch (const FbException& e) {
    if (!HasCode(e.getStatus(), isc_read_only_trans)) throw;
  }
  // A select that writes (through a procedure): a transaction of its own.
  return OpenIn(use, statement, StartWrite(), IbTxUse::Owned);
}

// A streamed cursor hands the prepared statement, cursor and transaction to IbStreamRows, which
// then owns them. A buffered cursor adds a row slot before each fetch and drops it again when the
// fetch finds no more rows. The shared read transaction is handed back but not committed.
ExecResult IbConnection::OpenIn(Use& use, const Statement& statement, Firebird::ITransaction* transaction,
                                IbTxUse txUse) {
  IbPrepared& p = use.Get();
  const bool owned = txUse == IbTxUse::Owned;
  try {
    IbParams params(statement.params, p.input, text_.Utf8());
    Firebird::IMessageMetadata* in;
    const unsigned char* input = BindInput(p, params, transaction, in);
    Firebird::IResultSet* cursor =
        p.statement->openCursor(&status_, transaction, in, const_cast<unsigned char*>(input), p.output, 0);
    if (statement.streaming) {
      IbPrepared* taken = use.Take();
      return {std::make_unique<IbStreamRows>(*this, taken, cursor, transaction, txUse), 0};
    }
    auto rows = std::make_unique<IbRows>(p.columns, p.outputLength);
    rows->SetUtf8(text_.Utf8());
    IbRowBuffer& buffer = rows->Buffer();
    const std::vector<IbField>& blobs = rows->Layout().BlobFields();
    try {
      for (;;) {
        unsigned char* row = buffer.Append();
        if (cursor->fetchNext(&status_, row) != IStatus::RESULT_OK) {
          buffer.DropLast();
          break;
        }
        ReadBlobs(transaction, blobs, buffer, row);
      }
      cursor->close(&status_);
    } catch (...) {
      cursor->release();
      throw;
    }
    if (owned) {
      transaction->commit(&status_);
      transaction = nullptr;
    }
    if (txUse == IbTxUse::Read) ReleaseRead();
    return {std::move(rows), 0};
  } catch (...) {
    if (owned && transaction && connected_) RollbackOrRelease(transaction);
    if (txUse == IbTxUse::Read) ReleaseRead();
    throw;
  }
}

// The group is told of the schema change before the statement runs, and again afterwards, whether
// it succeeded or failed. Inside an explicit transaction the DDL runs there without retries, and
// explicitDdl_ makes EndExplicit announce once more when it commits or rolls back.
ExecResult IbConnection::RunDdl(IbPrepared& prepared, const std::string& sql) {
  AnnounceDdl();
  if (explicit_) {
    prepared.statement->execute(&status_, explicit_, nullptr, nullptr, nullptr, nullptr);
    explicitDdl_ = true;
    return {};
  }
  for (int attempt = 1;; ++attempt) {
    try {
      // Only the first attempt uses the prepared statement. Later attempts run the text directly.
      RunDdlOnce(attempt == 1 ? &prepared : nullptr, sql);
      break;
    } catch (const FbException& e) {
      // Schema changes of two attachments at once update the same system
      // rows (the next table's id, say): the later one fails with an
      // update conflict once the first commits, and having left nothing
      // behind it can simply run again.
      const bool conflict = HasCode(e.getStatus(), isc_update_conflict) || HasCode(e.getStatus(), isc_deadlock);
      if (conflict && connected_ && attempt < kDdlAttempts) continue;
      AnnounceDdl();
      throw;
    }
  }
  AnnounceDdl();  // what others prepared while it ran knows the old tables
  return {};
}

void IbConnection::RunDdlOnce(IbPrepared* prepared, const std::string& sql) {
  Firebird::ITransaction* transaction = StartDdl();
  try {
    // A DDL statement that failed does not run again as it stands: the
    // next attempt prepares its text anew.
    if (prepared) {
      prepared->statement->execute(&status_, transaction, nullptr, nullptr, nullptr, nullptr);
    } else {
      attachment_->execute(&status_, transaction, static_cast<unsigned>(sql.size()), sql.c_str(), kDialect, nullptr,
                           nullptr, nullptr, nullptr);
    }
    transaction->commit(&status_);
  } catch (...) {
    if (connected_) RollbackOrRelease(transaction);
    else transaction->release();
    throw;
  }
}

// Executing a start-transaction statement with no transaction answers the new transaction, which
// becomes the explicit one.
void IbConnection::BeginExplicit(IbPrepared& prepared) {
  if (explicit_) throw Error("a transaction is already open: " + describe_, "25001");
  explicit_ = prepared.statement->execute(&status_, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A retaining end keeps explicit_ open. Otherwise explicit_ is cleared before the commit or
// rollback, so a failure cannot leave it pointing at an ended transaction.
void IbConnection::EndExplicit(bool commit, bool retaining) {
  if (!explicit_) return;
  if (retaining) {
    if (commit) explicit_->commitRetaining(&status_);
    else explicit_->rollbackRetaining(&status_);
  } else {
    Firebird::ITransaction* transaction = std::exchange(explicit_, nullptr);
    try {
      if (commit) transaction->commit(&status_);
      else transaction->rollback(&status_);
    } catch (...) {
      if (connected_) RollbackOrRelease(transaction);  // a failed commit leaves nothing open
      else transaction->release();
      if (std::exchange(explicitDdl_, false)) AnnounceDdl();
      throw;
    }
  }
  if (std::exchange(explicitDdl_, false)) AnnounceDdl();
}

// Replaces each non-null blob id in the row with the index of its content in the buffer's blob
// store. The total-length reply is a tag byte, a two-byte length at info + 1 and the value at info
// + 3; it only reserves space. Reading goes on while getSegment answers RESULT_OK, or
// RESULT_SEGMENT (a segment larger than the buffer, returned in pieces), and stops at any other
// result.
void IbConnection::ReadBlobContents(Firebird::ITransaction* transaction, const std::vector<IbField>& blobFields,
                                    IbRowBuffer& buffer, unsigned char* row) {
  for (const IbField& f : blobFields) {
    if (IsNullIn(f, row)) continue;
    ISC_QUAD id;
    std::memcpy(&id, row + f.offset, sizeof id);
    Firebird::IBlob* blob = attachment_->openBlob(&status_, transaction, &id, 0, nullptr);
    std::string content;
    try {
      const unsigned char items[] = {isc_info_blob_total_length};
      unsigned char info[16] = {};
      blob->getInfo(&status_, sizeof items, items, sizeof info, info);
      if (info[0] == isc_info_blob_total_length) {
        const auto length = static_cast<unsigned>(isc_vax_integer(reinterpret_cast<char*>(info + 1), 2));
        content.reserve(static_cast<size_t>(isc_vax_integer(reinterpret_cast<char*>(info + 3),
                                                            static_cast<short>(length))));
      }
      char segment[kSegment];
      for (;;) {
        unsigned got = 0;
        const int result = blob->getSegment(&status_, sizeof segment, segment, &got);
        if (result != IStatus::RESULT_OK && result != IStatus::RESULT_SEGMENT) break;
        content.append(segment, got);
      }
      blob->close(&status_);
    } catch (...) {
      blob->release();
      throw;
    }
    const uint64_t index = buffer.AddBlob(std::move(content));
    std::memcpy(row + f.offset, &index, sizeof index);
  }
}

// Example: 70000 bytes go out as segments of 32768, 32768 and 4464 bytes. Empty bytes make an
// empty blob.
ISC_QUAD IbConnection::WriteBlob(Firebird::ITransaction* transaction, const IbField& target, std::string_view bytes) {
  ISC_QUAD id{};
  Firebird::IBlob* blob = attachment_->createBlob(&status_, transaction, &id, 0, nullptr);
  try {
    for (size_t at = 0; at < bytes.size(); at += kSegment) {
      const size_t n = std::min<size_t>(kSegment, bytes.size() - at);
      blob->putSegment(&status_, static_cast<unsigned>(n), bytes.data() + at);
    }
    blob->close(&status_);
  } catch (...) {
    blob->release();
    throw;
  }
  (void)target;
  return id;
}

// Builds "EXECUTE PROCEDURE name(?, ?)" with one marker per Input or InputOutput parameter, and no
// parentheses when there are none. Only the first result row is read back into the parameters.
void IbConnection::ExecuteProcedure(ProcedureCall& call) {
  if (!connected_) throw LostError("connection is not connected");
  std::vector<const Param*> inputs;
  for (const ProcedureParam& p : call.params) {
    if (p.direction == ParamDirection::Input || p.direction == ParamDirection::InputOutput) {
      inputs.push_back(&p.value);
    }
  }
  std::string sql = "EXECUTE PROCEDURE " + ProcedureName(text_.ClientString(call.name));
  for (size_t k = 0; k < inputs.size(); ++k) sql += k ? ", ?" : "(?";
  if (!inputs.empty()) sql += ')';
  ExecResult result;
  try {
    Watch watch(*this);
    SyncEpoch();
    Use use(*this, Prepare(sql));
    result = Run(use.Get(), Statement{sql, inputs, false});
  } catch (const FbException& e) {
    throw Fail(e);
  }
  if (!result.rows) return;
  // Outputs go to the non-input parameters of the same name, else to the
  // one in the same position; the rest are appended.
  const std::vector<ColumnInfo>& out = result.rows->Columns();
  call.params.reserve(call.params.size() + out.size());  // the pointers below stay valid
  std::vector<ProcedureParam*> slots;
  for (ProcedureParam& p : call.params) {
    if (p.direction != ParamDirection::Input) slots.push_back(&p);
  }
  std::vector<ProcedureParam*> targets(out.size(), nullptr);
  for (size_t k = 0; k < out.size(); ++k) {
    for (ProcedureParam* p : slots) {
      // The loop goes on after a match, so when several slots share a name the last one wins.
      if (SameTextWin1251(p->value.Name(), out[k].name)) targets[k] = p;
    }
    // The fallback by position applies only to a slot without a name, so a named slot never
    // receives another column's value.
    if (!targets[k] && k < slots.size() && slots[k]->value.Name().empty()) targets[k] = slots[k];
  }
  std::string scratch;
  for (size_t k = 0; k < out.size(); ++k) {
    ProcedureParam* target = targets[k];
    if (!target) target = &call.params.emplace_back(ProcedureParam{Param(out[k].name), ParamDirection::Output});
    const auto column = static_cast<int32_t>(k);
    SetFromValue(target->value, out[k], result.rows->IsNull(0, column) ? Value{} : result.rows->Get(0, column, scratch));
  }
}

}  // namespace velkor::dac::ib
