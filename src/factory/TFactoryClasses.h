// The classes a factory makes that live in higher layers: the dialect's
// session class and the pooled-query classes of the statement log. Their
// makers reach the factory as data, a row of the provider table handed down
// from the entry layer, so that no layer declares what a layer above defines.
#pragma once

#include <cstdint>
#include <memory>

#include "factory/TFactoryRegistry.h"
#include "util/ComObject.h"
#include "util/TTextList.h"
#include "velkor/ISqlDatabase.h"

namespace velkor {

class TSqlDatabaseFactory;
class TPoolQuery;

// The class of every pooled query a factory makes, chosen from "SQLLOG".
enum class TPoolQueryClass { TPoolQuery, TUpdateLogQuery, TMonUpdateLogQuery, TFullLogQuery, TMonFullLogQuery };

// A new session of the user, holding one reference. Paired with the
// factory maker of its own dialect, so the factory is of that dialect.
using TSessionMaker = ISqlDatabase* (*)(TSqlDatabaseFactory* Factory, int32_t UserID);
// A new pooled query of the class, not yet bound to a connection.
using TPoolQueryMaker = std::unique_ptr<TPoolQuery> (*)(TPoolQueryClass Class, TSqlDatabaseFactory* Factory,
                                                          int32_t UserID);

struct TFactoryClasses {
  TSessionMaker Session;
  TPoolQueryMaker PoolQuery;
};

// Makes a factory of one dialect from the parameter list; the result holds
// the one reference. Raises Error when construction fails.
using TFactoryMaker = ComPtr<TSqlDatabaseFactory> (*)(TFactoryRegistry* ADbSet, ITextList AParams,
                                                       const TFactoryClasses& AClasses);

}  // namespace velkor
