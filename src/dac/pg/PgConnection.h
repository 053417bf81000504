// PgConnection: the connection driver of the "PostgreSQL" provider, on
// libpq.
//
// Options: "Schema" (the search path; empty leaves the server's),
// "StatementCache" (prepared statements kept, 64 by default, 0 for none).
// The host always reads Windows-1251 whatever "Charset" says: the session
// speaks the database's own encoding, so the server converts nothing (its
// conversion of every value costs more than the rest of a read), and the
// client edge converts UTF-8 (dac/ClientText.h, free for ASCII). A WIN1251
// database passes its bytes as they are. Connect needs no round trip after
// the startup packet (the server reports its encoding in its first answer).
//
// Statements go through the extended protocol with typed parameters;
// repeated statements run prepared (a statement is prepared the second time
// it is seen). libpq runs in its non-blocking mode and every wait for the
// server goes through one poll loop (Await), bounded by the statement
// timeout, which the server also keeps (statement_timeout), and cut short
// by Interrupt (the socket is shut down).
//
// Forward-only statements stream in single-row mode through PgStreamRows,
// as fast as libpq reads; at most one streams at a time, and it is read
// ahead into a spill before anything else is sent. A stream closed early
// is read to its end, never cancelled. (Server-side cursors would let a
// stream stop at once, but every row of a FETCH passes through a store on
// the server first: a fifth more server time per row, measured.)
// Every member is used under the layer's connection lock
// (ConnectionCore::mutex), except Interrupt and what it touches.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "dac/ClientText.h"
#include "dac/Driver.h"
#include "dac/StatementCache.h"
#include "dac/StreamSlot.h"
#include "dac/pg/PgRowSet.h"
#include "util/Error.h"

namespace velkor::dac::pg {

class PgConnection final : public ConnectionDriver {
 public:
  PgConnection() = default;
  ~PgConnection() override;

  void Connect(const ConnectSettings& settings) override;
  void Disconnect() override;
  bool Connected() const override { return connected_; }
  bool CheckAlive() override;
  void Interrupt() override;
  bool InTransaction() const override;
  void Rollback() override;
  const SqlLexicon& Lexicon() const override;
  void AppendPlaceholder(std::string& sql, int n) const override;
  bool NumberedPlaceholders() const override { return true; }
  ExecResult Execute(const Statement& statement) override;
  size_t PreparedCount() const override { return cache_.Count(); }

  // For the row sets.
  PGconn* Handle() const { return conn_; }
  bool Utf8() const { return text_.Utf8(); }
  // Changes whenever the server connection is closed or replaced; a stream
  // of another generation must not touch the connection.
  uint64_t Generation() const { return generation_; }
  StreamSlot& Stream() { return stream_; }
  // The next result of the command in flight, null after its last; waits
  // at most the statement timeout (then closes the connection and raises).
  // Without a limit to keep, libpq waits itself (it flushes, and Interrupt
  // ends its wait too).
  PgResultPtr NextResult() {
    if (waitLimitMs_ >= 0) Await();
    return PgResultPtr(PQgetResult(conn_));
  }
  // The server's error of a result (or of the connection when result is
  // null); marks the connection broken when the error says so.
  Error ResultError(const PGresult* result);
  Error LostError(std::string_view what) const;
  // The NOT NULL column numbers of a table, from the catalog.
  std::vector<int> NotNullColumns(Oid table);
  // Reads and drops results until the connection is idle.
  void DiscardResults();

 private:
  // What a statement keeps from run to run (Statement::state).
  struct State final : StatementState {
    bool utf8 = false;     // the client encoding it was made for
    std::string sql;       // the statement in the client encoding
    PgParams params;       // bound again for every run
    PgColumnsPtr columns;  // of its last result; shared by a next one of the same shape
  };
  // The statement's state, made (again) when it has none of this driver's
  // or its encoding changed.
  State& StateOf(const Statement& statement);
  // The columns of result: the state's when they fit, else new ones.
  PgColumnsPtr ColumnsOf(const PGresult* result, State& state);
  struct Outcome {
    PgResultPtr result;  // the first result; null when sending failed
    bool stale = false;  // a prepared plan the server no longer accepts
  };
  // Runs a statement whose SQL (in state.sql) is in the client encoding.
  ExecResult Execute(State& state, bool streaming);
  Outcome Run(std::string_view sql, bool streaming, const PgParams& params, const std::string& name);
  ExecResult Collect(Outcome outcome, bool streaming, State& state);
  // Runs one command of simple SQL and answers its first error, if any.
  std::optional<Error> RunSimple(const std::string& sql);
  // Prepares the statement under a new name and keeps it; raises the
  // server's error.
  std::string Prepare(std::string_view sql, const PgParams& params);
  void Deallocate(const std::string& name);
  // Raises the connection's error unless libpq took the command.
  void Sent(int accepted);
  // Flushes what was sent and waits until a result can be read without
  // blocking, or the connection fails; raises after the statement timeout.
  void Await();
  // Speaks the database's encoding when it is WIN1251 (no conversion at
  // all) or UTF8 (converted at the client edge); asks for UTF-8 otherwise.
  void ChooseClientEncoding();
  void MarkBroken();
  void Close();
  static void OnNotice(void* self, const PGresult* result);

  PGconn* conn_ = nullptr;
  bool connected_ = false;
  ClientText text_;
  bool fatalNotice_ = false;  // the server announced it ends the session
  uint64_t generation_ = 0;
  uint64_t prepared_ = 0;  // statement names made so far
  int32_t waitLimitMs_ = -1;  // the client's limit of one wait; -1: none
  StreamSlot stream_;
  bool streamInTransaction_ = false;  // the host's transaction was open when the single-row stream began
  StatementCache<std::string> cache_;  // statement names
  std::string describe_;   // the connection for messages
  // Interrupt's view of the connection: the socket while connected.
  std::mutex socketLock_;
  int socket_ = -1;  // guarded by socketLock_
  std::atomic<bool> interrupted_{false};
};

}  // namespace velkor::dac::pg
