// IbConnection: the connection driver of the "Interbase" provider, on the
// Firebird 3 client library.
//
// A server name ("host" or "host/port") connects over the network; an
// empty one opens the database file with the in-process engine. Options:
// "Charset" (win1251, the default: text travels unconverted; utf8: UTF-8 on
// the wire, converted here), "StatementCache" (prepared statements kept,
// 64 by default, 0 for none).
//
// Transactions: "SET TRANSACTION" opens an explicit transaction that
// "COMMIT" or "ROLLBACK" ends. Outside one, every statement runs in a
// read-committed transaction of its own that commits on success and rolls
// back on failure; result sets read in the connection's read-only
// read-committed transaction, which the server counts as committed from
// its start, so it holds back no garbage collection and sees every commit
// (a select that turns out to write is run again in a transaction of its
// own).
//
// Schema changes: prepared statements and open transactions pin the tables
// they name, so before and after DDL the connection has its group (the
// settings' group, or one of its own) let go of what its members hold
// idle. DDL waits a bounded time for locks that others still hold, and
// runs again when a concurrent schema change of another attachment made it
// fail with an update conflict (its transaction left nothing behind).
//
// Statement timeout: every call that waits for the server under the
// connection lock is watched (IbWatchdog); past the timeout the server is
// asked to cancel it, and a second later the connection is cut.
//
// Every member is used under the layer's connection lock
// (ConnectionCore::mutex), except Interrupt and what it touches (the
// watchdog's cancels too), what IbStatementCache says of itself and what
// SchemaChanging touches under the cache's mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <firebird/Interface.h>

#include "dac/ClientText.h"
#include "dac/ConnectionGroup.h"
#include "dac/Driver.h"
#include "dac/ib/IbRowSet.h"
#include "dac/ib/IbStatementCache.h"
#include "dac/ib/IbWatchdog.h"
#include "util/Error.h"

namespace velkor::dac::ib {

class IbConnection final : public ConnectionDriver, private ConnectionGroup::Member {
 public:
  IbConnection();
  ~IbConnection() override;

  void Connect(const ConnectSettings& settings) override;
  void Disconnect() override;
  bool Connected() const override { return connected_; }
  bool CheckAlive() override;
  const SqlLexicon& Lexicon() const override;
  void AppendPlaceholder(std::string& sql, int n) const override;
  ExecResult Execute(const Statement& statement) override;
  size_t PreparedCount() const override;
  void ExecuteProcedure(ProcedureCall& call) override;
  void Interrupt() override;
  bool InTransaction() const override;
  void Rollback() override;

  // Held around a call that waits for the server, under the connection
  // lock: bounds it by the statement timeout.
  class Watch {
   public:
    explicit Watch(IbConnection& connection);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    IbConnection& connection_;
    int exceptions_;  // in flight when the watch began
  };

  // For the row sets.
  Firebird::ThrowStatusWrapper& Status() { return status_; }
  bool Utf8() const { return text_.Utf8(); }
  // Replaces the blob ids of a fetched row by the blobs' contents.
  void ReadBlobs(Firebird::ITransaction* transaction, const std::vector<IbField>& blobFields, IbRowBuffer& buffer,
                 unsigned char* row) {
    if (!blobFields.empty()) ReadBlobContents(transaction, blobFields, buffer, row);
  }
  // The server's error as an Error; marks the connection broken when the
  // client library finds it gone.
  Error Fail(const Firebird::FbException& e);
  void StreamStarted(IbStreamRows* stream) { streams_.push_back(stream); }
  void StreamEnded(IbStreamRows* stream);
  void ReleasePrepared(IbPrepared* prepared);
  // Commits (rolls back) a transaction and releases it.
  void EndTransaction(Firebird::ITransaction* transaction, bool commit);
  // A use of the read transaction (started when there is none) ends.
  void ReleaseRead();

  // What the client library opens: "host/port:file", or the file alone.
  static std::string Target(const ConnectSettings& settings);

 private:
  class Use;
  // A member of the group changes the schema (from any thread): frees the
  // idle prepared statements and ends the read transaction unless a cursor
  // reads in it.
  void SchemaChanging() override;
  IbPrepared* Prepare(const std::string& sql);
  // A use of the read transaction; ReleaseRead ends it.
  Firebird::ITransaction* AcquireRead();
  Firebird::ITransaction* StartWrite();
  Firebird::ITransaction* StartDdl();
  Firebird::IMessageMetadata* InputMeta(IbPrepared& prepared, const IbParams& params);
  const unsigned char* BindInput(IbPrepared& prepared, IbParams& params, Firebird::ITransaction* transaction,
                                 Firebird::IMessageMetadata*& meta);
  ExecResult Run(IbPrepared& prepared, const Statement& statement);
  ExecResult OpenCursor(Use& use, const Statement& statement);
  ExecResult OpenIn(Use& use, const Statement& statement, Firebird::ITransaction* transaction, IbTxUse txUse);
  ExecResult RunDdl(IbPrepared& prepared, const std::string& sql);
  // In a transaction of its own: prepared, or (null) the text prepared anew.
  void RunDdlOnce(IbPrepared* prepared, const std::string& sql);
  void BeginExplicit(IbPrepared& prepared);
  void EndExplicit(bool commit, bool retaining);
  void ReadBlobContents(Firebird::ITransaction* transaction, const std::vector<IbField>& blobFields,
                        IbRowBuffer& buffer, unsigned char* row);
  ISC_QUAD WriteBlob(Firebird::ITransaction* transaction, const IbField& target, std::string_view bytes);
  void SyncEpoch();
  void AnnounceDdl();
  // Pings; a cancel that came after the call it was meant for is taken
  // up on the way.
  bool Ping();
  // The watchdog's action (its thread): cancels the call in progress or
  // cuts the connection.
  void CancelForTimeout(IbWatchdog::Stage stage);
  // The failure of a call the watchdog ended, if it did.
  std::optional<Error> TimeoutError(const Firebird::FbException& e);
  void MarkBroken();
  void Close();
  Error LostError(std::string_view what) const;

  Firebird::IMaster* master_;
  Firebird::IUtil* util_;
  Firebird::ThrowStatusWrapper status_;
  // Written under interruptLock_ as well, so that Interrupt (another
  // thread) never cancels through an attachment being detached.
  Firebird::IAttachment* attachment_ = nullptr;
  std::mutex interruptLock_;
  std::atomic<bool> interrupted_{false};  // Interrupt ran: every failure is "connection is closed"
  // For result sets outside an explicit transaction; with readUsers_
  // guarded by cache_.Mutex(), since a peer announcing DDL ends it.
  Firebird::ITransaction* read_ = nullptr;
  int readUsers_ = 0;
  Firebird::ITransaction* explicit_ = nullptr;  // SET TRANSACTION until COMMIT or ROLLBACK
  bool explicitDdl_ = false;                    // the explicit transaction ran DDL
  bool connected_ = false;
  ClientText text_;  // the connection charset's edge
  IbStatementCache cache_;
  std::shared_ptr<ConnectionGroup> group_;  // joined while connected
  uint64_t epoch_ = 0;  // of group_ when the cache was last in step
  std::vector<IbStreamRows*> streams_;  // open cursors; not owned
  std::string describe_;  // the connection for messages
  std::chrono::seconds statementTimeout_{0};  // 0: none
  // Last, so that its thread has ended before the members it reaches go.
  IbWatchdog watchdog_;
};

}  // namespace velkor::dac::ib
