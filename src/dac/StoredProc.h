// Stored procedures and new databases: the calls of the data-access layer
// that dialects use beyond queries.
#pragma once

#include <string_view>

#include "dac/Connection.h"
#include "dac/Driver.h"

namespace velkor::dac {

// Runs the procedure call.name on the connection: the input parameters go
// in list order; outputs fill the non-input parameters of the same name or
// position, the rest are appended. Raises the driver's Error.
void ExecuteProcedure(Connection& connection, ProcedureCall& call);

// Creates a new database with the provider's creation parameter lines;
// raises Error when the provider cannot or the creation fails.
void CreateDatabase(const ConnectSettings& settings, std::string_view parameters);

}  // namespace velkor::dac
