/*
 * Registers the PostgreSQL provider: each connection it makes is a new PgConnection, and creating
 * a database through it always raises an error.
 */
#include "dac/pg/PgProvider.h"

#include "dac/pg/PgConnection.h"
#include "util/Error.h"

namespace velkor::dac::pg {

namespace {

std::unique_ptr<ConnectionDriver> MakeConnection() { return std::make_unique<PgConnection>(); }

void CreateDatabase(const ConnectSettings&, std::string_view) {
  throw Error("database creation is not supported by PostgreSQL");
}

}  // namespace

const Provider kPgProvider{"PostgreSQL", &MakeConnection, &CreateDatabase};

}  // namespace velkor::dac::pg
