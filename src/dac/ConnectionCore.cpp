/*
 * Decides under the core's mutex whether a statement may run. A closed core refuses, and a
 * connection found lost or failing the pool's check is reopened with the last settings. A
 * connection lost inside the host's transaction accepts only a statement that ends it. Close sets
 * closing, interrupts the running call and then shuts the driver under mutex.
 */
#include "dac/ConnectionCore.h"

#include "dac/SqlPlaceholders.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac {

namespace {

// The first word of the SQL if it ends a transaction: "rollback", "abort",
// "commit" or "end"; empty otherwise.
std::string_view TransactionEnd(std::string_view sql, const SqlLexicon& lexicon) {
  const std::vector<std::string_view> words = SqlWords(sql, lexicon);
  if (words.empty()) return {};
  // Only the first word is compared, without regard to case.
  for (const std::string_view end : {"rollback", "abort", "commit", "end"}) {
    if (SameTextWin1251(words.front(), end)) return end;
  }
  return {};
}

}  // namespace

void ConnectionCore::CheckOpen() const {
  // closing is read too, so a statement started after Close began is refused before Close gets
  // mutex to set closed.
  if (closed || closing.load(std::memory_order_acquire)) {
    throw Error("connection is closed: " + settings.Describe(), {}, 0, true);
  }
}

ConnectionDriver& ConnectionCore::Usable() const {
  CheckOpen();
  if (!driver || !driver->Connected() || lost) {
    std::string what = driver ? settings.Describe() : std::string("no connection made yet");
    throw Error("connection is not connected: " + what, {}, 0, true);
  }
  return *driver;
}

ConnectionDriver* ConnectionCore::ForStatement(std::string_view sql) {
  CheckOpen();
  // exchange clears the request so the pool's check runs once, and the check is skipped when the
  // connection is already lost or down.
  if (driver && checkBeforeUse.exchange(false, std::memory_order_acq_rel) && !lost && driver->Connected() &&
      !driver->CheckAlive()) {
    MarkLost();
  }
  if (!lost) return &Usable();
  if (lostInTransaction) return ReopenLostTransaction(sql);
  Reconnect();
  return driver.get();
}

void ConnectionCore::MarkLost() {
  if (lost) return;
  lost = true;
  lostInTransaction = inTransaction.load(std::memory_order_relaxed);
}

ConnectionDriver* ConnectionCore::ReopenLostTransaction(std::string_view sql) {
  const std::string_view end = TransactionEnd(sql, *lexicon.load(std::memory_order_acquire));
  if (end.empty()) {
    throw Error("the connection was lost inside a transaction, which the server rolled back; end the transaction "
                "(rollback) before running other statements: " + settings.Describe(),
                "08006", 0, true);
  }
  Reconnect();
  // A commit or end cannot succeed after the loss, so the host is told nothing was committed; a
  // rollback or abort returns null, because reconnecting has already done it.
  if (end == "commit" || end == "end") {
    throw Error("the transaction was lost with the connection and nothing of it was committed: " +
                    settings.Describe(),
                "08006", 0, false);
  }
  return nullptr;
}

void ConnectionCore::Reconnect() {
  CheckOpen();
  try {
    driver->Disconnect();
  } catch (...) {
    // The old session is gone either way; only the new one matters.
  }
  lost = false;
  lostInTransaction = false;
  // The new session has no transaction, so the host's transaction flag is cleared as well.
  inTransaction.store(false, std::memory_order_relaxed);
  driver->Connect(settings);
}

void ConnectionCore::Interrupt() {
  std::lock_guard lock(interruptLock);
  if (driver) driver->Interrupt();
}

void ConnectionCore::Close() {
  // Order matters: closing stops new work, Interrupt ends the running call so that it releases
  // mutex, and only then can the lock be taken.
  closing.store(true, std::memory_order_release);
  Interrupt();
  std::lock_guard lock(mutex);
  Shut();
}

void ConnectionCore::Shut() {
  if (driver) {
    try {
      driver->Disconnect();
    } catch (...) {
      // Nothing to report to: the connection is going away either way.
    }
  }
  closed = true;
  connected.store(false, std::memory_order_release);
  inTransaction.store(false, std::memory_order_release);
}

}  // namespace velkor::dac
