// PgConnection: the connection driver of the "PostgreSQL" provider, on
// libpq.
//
// Statements go through the extended protocol with typed parameters;
// repeated statements run prepared (PgStatementCache). Forward-only
// statements stream in single-row mode through PgStreamRows; at most one
// stream reads from the connection at a time, and it is read ahead before
// anything else is sent. Every member is used under the layer's connection
// lock (ConnectionCore::mutex).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "dac/Driver.h"
#include "dac/pg/PgRowSet.h"
#include "dac/pg/PgStatementCache.h"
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
  void AppendPlaceholder(std::string& sql, int n) const override;
  ExecResult Execute(const Statement& statement) override;
  size_t PreparedCount() const override { return cache_.Count(); }
  void ExecuteProcedure(ProcedureCall& call) override;

  // For the row sets.
  PGconn* Handle() const { return conn_; }
  bool Utf8() const { return utf8_; }
  // Changes whenever the server connection is closed or replaced; a stream
  // of another generation must not touch the connection.
  uint64_t Generation() const { return generation_; }
  void StreamStarted(PgStreamRows* stream) { stream_ = stream; }
  void StreamEnded(PgStreamRows* stream);
  // The server's error of a result (or of the connection when result is
  // null); marks the connection broken when the error says so.
  Error ResultError(const PGresult* result);
  Error LostError(std::string_view what) const;
  // The NOT NULL column numbers of a table, from the catalog.
  std::vector<int> NotNullColumns(Oid table);
  // Reads and drops results until the connection is idle.
  void DiscardResults();

 private:
  struct Outcome {
    PgResultPtr result;  // the first result; null when sending failed
    bool stale = false;  // a prepared plan the server no longer accepts
  };
  // Runs a statement whose SQL is in the client encoding.
  ExecResult Execute(const Statement& statement, const PgParams& params);
  Outcome Run(const Statement& statement, const PgParams& params, const std::string& name);
  ExecResult Collect(Outcome outcome, bool streaming);
  // Prepares the statement under name; raises the server's error.
  void Prepare(const std::string& name, const Statement& statement, const PgParams& params);
  void Deallocate(const std::string& name);
  void MarkBroken();
  void Close();
  std::string FromClient(std::string_view text) const;
  static void OnNotice(void* self, const PGresult* result);

  PGconn* conn_ = nullptr;
  bool connected_ = false;
  bool utf8_ = false;
  bool fatalNotice_ = false;  // the server announced it ends the session
  uint64_t generation_ = 0;
  PgStreamRows* stream_ = nullptr;  // reading from the connection now; not owned
  PgStatementCache cache_;
  std::string describe_;  // the connection for messages
};

}  // namespace velkor::dac::pg
