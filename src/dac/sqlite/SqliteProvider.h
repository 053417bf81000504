// The "SQLite" provider: an internal provider (the database set offers no
// factory for it) for databases without a server and for tests.
#pragma once

#include "dac/Driver.h"

namespace velkor::dac::sqlite {

extern const Provider kSqliteProvider;

}  // namespace velkor::dac::sqlite
