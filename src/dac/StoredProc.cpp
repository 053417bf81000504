/*
 * Runs a procedure call through the connection's driver, and creates databases through the named
 * provider's creation hook, raising Error for providers that have none.
 */
#include "dac/StoredProc.h"

#include "dac/DriverCall.h"
#include "dac/DriverTable.h"
#include "util/Error.h"

namespace velkor::dac {

void ExecuteProcedure(Connection& connection, ProcedureCall& call) {
  DriverCall (*connection.Core())([&](ConnectionDriver& driver) { driver.ExecuteProcedure(call); });
}

void CreateDatabase(const ConnectSettings& settings, std::string_view parameters) {
  const Provider& provider = FindDriver(settings.provider);
  if (!provider.createDatabase) throw Error("database creation is not supported by " + std::string(provider.name));
  provider.createDatabase(settings, parameters);
}

}  // namespace velkor::dac
