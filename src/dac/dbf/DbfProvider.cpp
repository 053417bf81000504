/*
 * Declares the "DBF" provider: each connection is a new DbfConnection, and creating a database
 * always raises Error, since a database is a folder of tables.
 */
#include "dac/dbf/DbfProvider.h"

#include "dac/dbf/DbfConnection.h"
#include "util/Error.h"

namespace velkor::dac::dbf {

namespace {

std::unique_ptr<ConnectionDriver> MakeConnection() { return std::make_unique<DbfConnection>(); }

void CreateDatabase(const ConnectSettings&, std::string_view) {
  throw Error("database creation is not supported by DBF: a database is a folder of tables");
}

}  // namespace

const Provider kDbfProvider{"DBF", &MakeConnection, &CreateDatabase};

}  // namespace velkor::dac::dbf
