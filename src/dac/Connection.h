// dac::Connection: one database connection of any provider.
//
// The provider name picks the driver ("PostgreSQL", "Interbase", "ODBC",
// "SQL Server", "DBF"). Settings are plain members plus provider-specific
// options by name. A connection and the queries bound to it are used by one
// thread at a time; only destruction may come from another thread (the pool
// closing a connection that is lent out): it waits for a running driver call
// to end, and the queries bound to it then fail with an Error on their next
// use instead of touching freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dac/Driver.h"

namespace velkor::dac {

class ConnectionCore;  // shared by the connection and its queries

class Connection {
 public:
  Connection();
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::string ProviderName;
  std::string Server;
  int32_t Port = 0;  // 0: the driver's default
  std::string Database;
  std::string Username;
  std::string Password;
  int32_t ConnectTimeout = 15;  // seconds; 0 waits as long as the OS does
  // The connections of the same owner to the same database that this one
  // keeps in step with on schema changes (dac/ConnectionGroup.h); null:
  // it stands alone. Drivers that need no coordination ignore it.
  std::shared_ptr<ConnectionGroup> Group;

  // Provider-specific options (each driver documents its own), names
  // matched without regard to case; values are 8-bit text.
  void SetOption(std::string_view name, std::string_view value);
  std::string Option(std::string_view name) const;

  // Connects with the settings above; raises Error naming server and port
  // (never the password) when the server refuses or cannot be reached.
  void Connect();
  void Disconnect();
  // The last known state, without a round trip: false after Disconnect and
  // after a driver call found the connection broken.
  bool Connected() const;
  // Looks at the connection without a round trip where the client library
  // allows it (a broken socket, a terminated backend) and answers whether
  // it is still usable; false also when it was never connected.
  bool CheckAlive();

  // The statement cache of this connection, for tests and benchmarks.
  size_t PreparedCount() const;

  // Internal: shared with the queries bound to this connection.
  const std::shared_ptr<ConnectionCore>& Core() const { return core_; }

 private:
  std::shared_ptr<ConnectionCore> core_;
  ConnectOptions options_;
};

}  // namespace velkor::dac
