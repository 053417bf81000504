// PgConnection: the connection driver of the "PostgreSQL" provider, on
// libpq.
//
// Options: "Charset" (win1251, the default: text travels unconverted;
// anything else: UTF-8 on the wire, converted at the client edge), "Schema"
// (the search path; empty leaves the server's), "StatementCache" (prepared
// statements kept, 64 by default, 0 for none).
//
// Statements go through the extended protocol with typed parameters;
// repeated statements run prepared (a statement is prepared the second time
// it is seen). Forward-only statements stream in single-row mode through
// PgStreamRows; at most one stream reads from the connection at a time, and
// it is read ahead before anything else is sent. Every member is used under
// the layer's connection lock (ConnectionCore::mutex).
#pragma once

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
  // Runs a statement whose SQL (in sql) is in the client encoding.
  ExecResult Execute(std::string_view sql, bool streaming, const PgParams& params);
  Outcome Run(std::string_view sql, bool streaming, const PgParams& params, const std::string& name);
  ExecResult Collect(Outcome outcome, bool streaming);
  // Prepares the statement under a new name and keeps it; raises the
  // server's error.
  std::string Prepare(std::string_view sql, const PgParams& params);
  void Deallocate(const std::string& name);
  void MarkBroken();
  void Close();
  static void OnNotice(void* self, const PGresult* result);

  PGconn* conn_ = nullptr;
  bool connected_ = false;
  ClientText text_;
  bool fatalNotice_ = false;  // the server announced it ends the session
  uint64_t generation_ = 0;
  uint64_t prepared_ = 0;  // statement names made so far
  StreamSlot stream_;
  StatementCache<std::string> cache_;  // statement names
  std::string sql_;        // scratch: the statement in the client encoding
  std::string describe_;   // the connection for messages
};

}  // namespace velkor::dac::pg
