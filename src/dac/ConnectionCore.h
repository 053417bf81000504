// ConnectionCore: the state a connection shares with the queries bound to
// it, so that a query outliving its connection fails cleanly.
//
// Every field but connected is guarded by mutex. Each driver call that may touch the
// server holds it for the whole call; Connection's destructor takes it (so
// it waits for a call in progress), disconnects and marks the core closed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "dac/Driver.h"

namespace velkor::dac {

class ConnectionCore {
 public:
  std::mutex mutex;
  std::unique_ptr<ConnectionDriver> driver;  // made by the first Connect
  ConnectSettings settings;                  // of the last Connect
  bool closed = false;                       // the Connection is gone
  // The driver's connected state as of the end of the last driver call;
  // read without the lock (pool reports from other threads).
  std::atomic<bool> connected{false};

  // The driver of a live, connected connection; raises Error otherwise
  // (connectionLost set). Requires mutex held.
  ConnectionDriver& Usable() const;
  // Raises Error unless the Connection still exists. Requires mutex held.
  void CheckOpen() const;
};

}  // namespace velkor::dac
