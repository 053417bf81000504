// DriverCall: the scope of one driver call that may touch the server.
// Holds the core's mutex and, on leaving, publishes the driver's connected
// state so that Connection::Connected needs no lock.
#pragma once

#include <mutex>

#include "dac/ConnectionCore.h"

namespace velkor::dac {

class DriverCall {
 public:
  explicit DriverCall(ConnectionCore& core) : core_(core), lock_(core.mutex) {}
  ~DriverCall() {
    core_.connected.store(!core_.closed && core_.driver && core_.driver->Connected(), std::memory_order_release);
  }
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

  ConnectionDriver& Driver() { return core_.Usable(); }

 private:
  ConnectionCore& core_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace velkor::dac
