// ConnectionCore: the state a connection shares with the queries bound to
// it, so that a query outliving its connection fails cleanly.
//
// Every field but connected and lexicon is guarded by mutex. Each driver
// call that may touch the server holds it for the whole call (DriverCall);
// Connection's destructor takes it (so it waits for a call in progress),
// disconnects and marks the core closed.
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
  // A driver call raised a connection-lost error since the last Connect.
  bool lost = false;
  // Whether the connection is usable as of the end of the last driver call;
  // read without the lock (pool reports, the pool's lending test).
  std::atomic<bool> connected{false};
  // The lexical rules of the driver, for placeholder scans that need no
  // lock; the standard rules until the first Connect.
  std::atomic<const SqlLexicon*> lexicon{&SqlLexicon::kStandard};

  // The driver of a live, connected connection; raises Error otherwise
  // (connectionLost set). Requires mutex held.
  ConnectionDriver& Usable() const;
  // Raises Error unless the Connection still exists. Requires mutex held.
  void CheckOpen() const;
};

}  // namespace velkor::dac
