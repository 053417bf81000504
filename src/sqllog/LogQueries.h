// The pooled-query classes that log statements, chosen by a factory's
// "SQLLOG" setting. Each overrides the steps at which its kind of logging
// happens: TUpdateLogQuery logs what Execute runs, TFullLogQuery also every
// opened result set, and the monitoring kinds time their steps against the
// factory's threshold. Around those steps the statement itself runs exactly
// as it does in TPoolQuery.
#pragma once

#include <cstdint>

#include "session/TPoolQuery.h"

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

}  // namespace velkor
