// The "ODBC" provider (a data source of the unixODBC driver manager) and
// the "SQL Server" provider (FreeTDS's ODBC driver), both on OdbcConnection.
#pragma once

#include "dac/Driver.h"

namespace velkor::dac::odbc {

extern const Provider kOdbcProvider;
extern const Provider kMsProvider;

}  // namespace velkor::dac::odbc
