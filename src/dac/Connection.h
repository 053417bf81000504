// dac::Connection: one database connection of any provider.
//
// The provider name picks the driver ("PostgreSQL", "Interbase", "ODBC",
// "SQL Server", "DBF"). Settings are plain members plus provider-specific
// options by name. A connection and the queries bound to it are used by one
// thread at a time; only Close, destruction and the lock-free readings
// (Connected, InTransaction, CheckBeforeNextStatement) may come from another
// thread (the pool closing a connection that is lent out). Close cuts a
// running driver call off; destruction waits for it to end. Either way the
// queries bound to the connection then fail with "connection is closed" on
// their next use instead of touching freed memory.
//
// A connection that a statement found lost is opened again in place before
// the next statement, with the same settings, unless it was lost inside the
// host's transaction (see dac/Driver.h).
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
  int32_t ConnectTimeout = 15;   // seconds; 0 waits as long as the OS does
  int32_t StatementTimeout = 0;  // seconds; 0: no limit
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
  // Cuts a statement in flight off (from any thread), disconnects, and
  // makes every later use raise "connection is closed"; the object stays
  // valid for the queries still bound to it.
  void Close();
  // The last known state, without a round trip: false after Disconnect and
  // after a driver call found the connection broken.
  bool Connected() const;
  // Looks at the connection without a round trip where the client library
  // allows it (a broken socket, a terminated backend) and answers whether
  // it is still usable; false also when it was never connected.
  bool CheckAlive();
  // Asks for CheckAlive before the next statement, which opens the
  // connection again when it fails; any thread (the pool lending it).
  void CheckBeforeNextStatement();

  // Whether the host's transaction is open or failed and not yet ended
  // (also when it went with a lost connection), as of the last statement;
  // any thread.
  bool InTransaction() const;
  // Rolls back the host's transaction, if one is open; one lost with the
  // connection is forgotten (the server rolled it back), so that the next
  // statement opens the connection again.
  void Rollback();

  // The statement cache of this connection, for tests and benchmarks.
  size_t PreparedCount() const;

  // Internal: shared with the queries bound to this connection.
  const std::shared_ptr<ConnectionCore>& Core() const { return core_; }

 private:
  std::shared_ptr<ConnectionCore> core_;
  ConnectOptions options_;
};

}  // namespace velkor::dac
