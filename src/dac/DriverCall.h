// DriverCall: the scope of driver calls that may touch the server. Holds
// the core's mutex, records a lost connection that a call reports, and on
// leaving publishes the connected and transaction states so that the pool
// reads them without the lock.
#pragma once

#include <mutex>
#include <string_view>

#include "dac/ConnectionCore.h"
#include "util/Error.h"

namespace velkor::dac {

class DriverCall {
 public:
  explicit DriverCall(ConnectionCore& core) : core_(core), lock_(core.mutex) {}
  ~DriverCall() {
    const bool up = !core_.closed && !core_.lost && core_.driver && core_.driver->Connected();
    core_.connected.store(up, std::memory_order_release);
    const bool transaction = up ? core_.driver->InTransaction() : core_.lost && core_.lostInTransaction;
    core_.inTransaction.store(transaction, std::memory_order_release);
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
      if (e.connectionLost()) core_.MarkLost();
      throw;
    }
  }

  // Runs a statement, call(driver), on a connection opened again first when
  // it was lost (ConnectionCore::ForStatement); answers an empty result when
  // reopening was the whole statement.
  template <class Call>
  ExecResult Statement(std::string_view sql, Call&& call) {
    try {
      ConnectionDriver* driver = core_.ForStatement(sql);
      return driver ? call(*driver) : ExecResult{};
    } catch (const Error& e) {
      if (e.connectionLost()) core_.MarkLost();
      throw;
    }
  }

 private:
  ConnectionCore& core_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace velkor::dac
