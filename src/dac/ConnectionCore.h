// ConnectionCore: the state a connection shares with the queries bound to
// it, so that a query outliving its connection fails cleanly and a lost
// connection is opened again under the queries that hold it.
//
// Fields not marked otherwise are guarded by mutex. Each driver call that
// may touch the server holds it for the whole call (DriverCall); closing
// takes it after cutting the call in progress off (Interrupt), disconnects
// and marks the core closed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "dac/Driver.h"

namespace velkor::dac {

class ConnectionCore {
 public:
  std::mutex mutex;
  // Made by the first Connect. Replaced only under both mutex and
  // interruptLock, so that Interrupt may reach it under interruptLock alone.
  std::unique_ptr<ConnectionDriver> driver;
  std::mutex interruptLock;
  ConnectSettings settings;  // of the last Connect
  bool closed = false;       // the Connection is gone or closed for good
  // A driver call raised a connection-lost error since the last Connect.
  bool lost = false;
  // ... while the host's transaction was open: the connection is not opened
  // again until the host ends the transaction.
  bool lostInTransaction = false;
  // As of the end of the last driver call, read without the lock: whether
  // the connection is usable (pool reports, the pool's lending), and
  // whether the host's transaction is open or went with the connection (the
  // pool's give-back).
  std::atomic<bool> connected{false};
  std::atomic<bool> inTransaction{false};
  // Closing has begun: nothing starts or reconnects any more. Set without
  // the lock, before the call in progress is cut off.
  std::atomic<bool> closing{false};
  // The pool lent the connection again: look at it before the next
  // statement. Set without the lock.
  std::atomic<bool> checkBeforeUse{false};
  // The lexical rules of the driver, for placeholder scans that need no
  // lock; the standard rules until the first Connect.
  std::atomic<const SqlLexicon*> lexicon{&SqlLexicon::kStandard};

  // The driver of a live, connected connection; raises Error otherwise
  // (connectionLost set). Requires mutex held.
  ConnectionDriver& Usable() const;
  // The driver to run sql on: a connection known to be lost (or found so
  // by the check the pool asked for) is opened again first, unless it was
  // lost inside the host's transaction and sql does not end it. Null when
  // sql is a rollback of such a transaction, which reopening has done.
  // Raises Error when the connection is closed or cannot be reopened.
  // Requires mutex held.
  ConnectionDriver* ForStatement(std::string_view sql);
  // Raises Error unless the Connection still exists. Requires mutex held.
  void CheckOpen() const;
  // Cuts the driver call in progress off; any thread, without mutex.
  void Interrupt();
  // Records that the connection is gone (a driver call said so), and
  // whether the host's transaction went with it. Requires mutex held.
  void MarkLost();
  // Opens the server session again with the settings of the last Connect.
  // Requires mutex held.
  void Reconnect();
  // Disconnects for good. Requires mutex held.
  void Shut();
  // Cuts the driver call in progress off, then takes mutex and shuts the
  // connection: every later use raises "connection is closed". Any thread.
  void Close();

 private:
  ConnectionDriver* ReopenLostTransaction(std::string_view sql);
};

}  // namespace velkor::dac
