// Classes a factory makes that live in higher layers: pooled queries
// (session and sqllog layers) and dialect sessions (session layer). The
// factory only declares the makers; they are defined beside those classes,
// so that no header of this layer includes a layer above it.
#pragma once

#include <cstdint>
#include <memory>

#include "velkor/ISqlDatabase.h"

namespace velkor {

class TSqlDatabaseFactory;
class TPgDatabaseFactory;
class TPoolQuery;

// The class of every pooled query a factory makes, chosen from "SQLLOG".
enum class TPoolQueryClass { TPoolQuery, TUpdateLogQuery, TMonUpdateLogQuery, TFullLogQuery, TMonFullLogQuery };

// A new pooled query of the class, not yet bound to a connection.
std::unique_ptr<TPoolQuery> CreatePoolQuery(TPoolQueryClass Class, TSqlDatabaseFactory* Factory, int32_t UserID);

// New sessions of the dialects, as ISqlDatabase with one reference taken.
ISqlDatabase* CreateBaseSession(TSqlDatabaseFactory* Factory, int32_t UserID);
ISqlDatabase* CreatePgSession(TPgDatabaseFactory* Factory, int32_t UserID);

}  // namespace velkor
