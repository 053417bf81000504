// The pooled-query classes that log statements, chosen by a factory's
// "SQLLOG" setting. Each overrides the steps at which its kind of logging
// happens: TUpdateLogQuery logs what Execute runs, TFullLogQuery also every
// opened result set, and the monitoring kinds time their steps against the
// factory's threshold. Around those steps the statement itself runs exactly
// as it does in TPoolQuery.
//
// Not yet logging: the day-file writer is still to come, so today every
// class runs its statement like TPoolQuery and writes no record.
#pragma once

#include <cstdint>
#include <memory>

#include "factory/TPoolQuery.h"

namespace velkor {

class TUpdateLogQuery : public TPoolQuery {
 public:
  using TPoolQuery::TPoolQuery;
  void Execute() override;

 protected:
  void OpenStep() override;
};

class TMonUpdateLogQuery : public TUpdateLogQuery {
 public:
  using TUpdateLogQuery::TUpdateLogQuery;

 protected:
  void OpenStep() override;
};

class TFullLogQuery : public TUpdateLogQuery {
 public:
  using TUpdateLogQuery::TUpdateLogQuery;

 protected:
  void OpenStep() override;
};

class TMonFullLogQuery : public TPoolQuery {
 public:
  using TPoolQuery::TPoolQuery;
  void Execute() override;

 protected:
  void OpenStep() override;
  void CloseStep() override;
};

// The pooled-query maker of every factory that may log (the provider rows'
// TFactoryClasses::PoolQuery): a query of the class.
std::unique_ptr<TPoolQuery> CreatePoolQuery(TPoolQueryClass Class, TSqlDatabaseFactory* Factory, int32_t UserID);

}  // namespace velkor
