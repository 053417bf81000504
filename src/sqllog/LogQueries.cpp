#include "sqllog/LogQueries.h"

#include <memory>

namespace velkor {

void TUpdateLogQuery::Execute() { TPoolQuery::Execute(); }

void TUpdateLogQuery::OpenStep() { TPoolQuery::OpenStep(); }

void TMonUpdateLogQuery::OpenStep() { TUpdateLogQuery::OpenStep(); }

void TFullLogQuery::OpenStep() { TUpdateLogQuery::OpenStep(); }

void TMonFullLogQuery::Execute() { TPoolQuery::Execute(); }

void TMonFullLogQuery::OpenStep() { TPoolQuery::OpenStep(); }

void TMonFullLogQuery::CloseStep() { TPoolQuery::CloseStep(); }

std::unique_ptr<TPoolQuery> CreatePoolQuery(TPoolQueryClass Class, TSqlDatabaseFactory* Factory, int32_t UserID) {
  switch (Class) {
    case TPoolQueryClass::TUpdateLogQuery:
      return std::make_unique<TUpdateLogQuery>(Factory, UserID);
    case TPoolQueryClass::TMonUpdateLogQuery:
      return std::make_unique<TMonUpdateLogQuery>(Factory, UserID);
    case TPoolQueryClass::TFullLogQuery:
      return std::make_unique<TFullLogQuery>(Factory, UserID);
    case TPoolQueryClass::TMonFullLogQuery:
      return std::make_unique<TMonFullLogQuery>(Factory, UserID);
    case TPoolQueryClass::TPoolQuery:
      break;
  }
  return std::make_unique<TPoolQuery>(Factory, UserID);
}

}  // namespace velkor
