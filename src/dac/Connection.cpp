/*
 * Keeps the public settings on the Connection and everything the queries need on a shared
 * ConnectionCore, so a query outliving its connection finds a closed core rather than freed
 * memory. Calls that reach the server go through DriverCall on that core. Connect makes or reuses
 * the provider's driver and stores the settings that Reconnect later reuses.
 */
#include "dac/Connection.h"

#include "dac/ConnectionCore.h"
#include "dac/DriverCall.h"
#include "dac/DriverTable.h"
#include "util/Win1251.h"

namespace velkor::dac {

Connection::Connection() : core_(std::make_shared<ConnectionCore>()) {}

Connection::~Connection() {
  // Taking mutex waits for any driver call in progress before the core is shut.
  std::lock_guard lock(core_->mutex);
  if (core_->closed) return;
  if (!core_->driver) {  // never connected: name it in the queries' messages all the same
    core_->settings.provider = ProviderName;
    core_->settings.database = Database;
    core_->settings.server = Server;
    core_->settings.port = Port;
  }
  core_->Shut();
}

void Connection::Close() { core_->Close(); }

void Connection::SetOption(std::string_view name, std::string_view value) { options_.Set(name, value); }

std::string Connection::Option(std::string_view name) const { return options_.Get(name); }

void Connection::Connect() {
  const Provider& provider = FindDriver(ProviderName);
  DriverCall call(*core_);
  core_->CheckOpen();
  if (core_->driver) {
    const bool sameProvider = SameTextWin1251(core_->settings.provider, provider.name);
    // With the same provider, connected and not lost, there is nothing to do; otherwise the old
    // session is closed, and the driver object is kept only when the provider is the same.
    if (sameProvider && core_->driver->Connected() && !core_->lost) return;
    core_->driver->Disconnect();  // a lost session is closed before the new one opens
    if (!sameProvider) {
      // Replacing the driver under interruptLock keeps a concurrent Interrupt from reaching the
      // object being freed.
      std::lock_guard lock(core_->interruptLock);
      core_->driver.reset();
    }
  }
  core_->settings = ConnectSettings{std::string(provider.name), Server, Port, Database, Username, Password,
                                    ConnectTimeout, StatementTimeout, options_, Group};
  if (!core_->driver) {
    std::unique_ptr<ConnectionDriver> made = provider.makeConnection();
    std::lock_guard lock(core_->interruptLock);
    core_->driver = std::move(made);
  }
  core_->lost = false;
  core_->lostInTransaction = false;
  // Published with release so that placeholder scans, which read it without mutex, see this
  // driver's rules.
  core_->lexicon.store(&core_->driver->Lexicon(), std::memory_order_release);
  core_->driver->Connect(core_->settings);
}

void Connection::Disconnect() {
  DriverCall call(*core_);
  if (core_->driver) core_->driver->Disconnect();
  core_->lost = false;
}

bool Connection::Connected() const { return core_->connected.load(std::memory_order_acquire); }

bool Connection::CheckAlive() {
  DriverCall call(*core_);
  if (!core_->driver || core_->closed || core_->lost || !core_->driver->Connected()) return false;
  if (core_->driver->CheckAlive()) return true;
  // Marked lost so that the next statement opens the connection again, or refuses if a transaction
  // went with it.
  core_->MarkLost();
  return false;
}

void Connection::CheckBeforeNextStatement() { core_->checkBeforeUse.store(true, std::memory_order_release); }

bool Connection::InTransaction() const { return core_->inTransaction.load(std::memory_order_acquire); }

void Connection::Rollback() {
  DriverCall call(*core_);
  if (core_->lost) {  // the transaction went with the server session
    core_->lostInTransaction = false;
    return;
  }
  call([](ConnectionDriver& driver) {
    if (driver.InTransaction()) driver.Rollback();
  });
}

size_t Connection::PreparedCount() const {
  std::lock_guard lock(core_->mutex);
  // Counts under mutex directly; a closed or never-connected connection reports 0.
  return core_->driver && !core_->closed ? core_->driver->PreparedCount() : 0;
}

}  // namespace velkor::dac
