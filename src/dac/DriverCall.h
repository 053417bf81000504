// DriverCall: the scope of driver calls that may touch the server. Holds
// the core's mutex, records a lost connection that a call reports, and on
// leaving publishes the connected state so that Connection::Connected needs
// no lock.
#pragma once

#include <mutex>

#include "dac/ConnectionCore.h"
#include "util/Error.h"

namespace velkor::dac {

class DriverCall {
 public:
  explicit DriverCall(ConnectionCore& core) : core_(core), lock_(core.mutex) {}
  ~DriverCall() {
    core_.connected.store(!core_.closed && !core_.lost && core_.driver && core_.driver->Connected(),
                          std::memory_order_release);
  }
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

  // Runs call(driver) on the usable driver (raises Error when there is
  // none); a connection-lost error marks the core lost before it passes on.
  template <class Call>
  decltype(auto) operator()(Call&& call) {
    try {
      return call(core_.Usable());
    } catch (const Error& e) {
      if (e.connectionLost()) core_.lost = true;
      throw;
    }
  }

 private:
  ConnectionCore& core_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace velkor::dac
