#include "dac/sqlite/SqliteProvider.h"

#include "dac/sqlite/SqliteConnection.h"
#include "util/Error.h"

namespace velkor::dac::sqlite {

namespace {

std::unique_ptr<ConnectionDriver> MakeConnection() { return std::make_unique<SqliteConnection>(); }

// SQLite makes a database file when it first opens it.
void CreateDatabase(const ConnectSettings& settings, std::string_view) {
  SqliteConnection connection;
  connection.Connect(settings);
}

}  // namespace

const Provider kSqliteProvider{"SQLite", &MakeConnection, &CreateDatabase};

}  // namespace velkor::dac::sqlite
