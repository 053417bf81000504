// The pooled-query classes that log statements, chosen by a factory's
// "SQLLOG" setting. Each overrides the steps at which its kind of logging
// happens and hands the record texts to the factory's log writer through
// TPoolQuery::LogSQL; around those steps the statement runs exactly as it
// does in TPoolQuery, and an error of the statement reaches the caller
// unchanged after its record.
//
// Flags of the records: 1 a statement run with Execute, 2 a result set
// opened, -1 an error (its message, with or without CR LF and the SQL).
//
// TUpdateLogQuery     Execute: 1 before; on failure -1 (message).
//                     Open step: on failure -1 (message and SQL).
// TMonUpdateLogQuery  Execute as TUpdateLogQuery. Open step: as
//                     TUpdateLogQuery; 2 after an open slower than the
//                     factory's threshold; on failure a second -1.
// TFullLogQuery       Execute as TUpdateLogQuery. Open step: 2 before; on
//                     failure -1 (message and SQL), then -1 (message).
// TMonFullLogQuery    Execute: 1 before, its elapsed time after; open step:
//                     2 before; on failure -1 (message). Close step: the
//                     elapsed time of the last timed record.
//
// One thread at a time, like every pooled query.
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
  void Execute() override;

 protected:
  void OpenStep() override;

 private:
  // A statement with rows has run before Execute's open step begins: that
  // open is timed from the start of Execute.
  uint32_t FExecuteStart = 0;
  bool FInExecute = false;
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
  // Closes first, so that an open result set's time reaches its record.
  ~TMonFullLogQuery() override;
  void Execute() override;

 protected:
  void OpenStep() override;
  void CloseStep() override;

 private:
  // Stores the time since FFix in the record of FPos. A failure is not the
  // statement's: the statement ran, and the record keeps elapsed 0.
  void UpdateElapsed() noexcept;

  uint32_t FFix = 0;     // tick count when the last timed step began; 0 before the first
  uint32_t FPos = 0;     // what the log writer answered for its record; 0 for none
  uint32_t FTarget = 0;  // where that record went (TSqlDatabaseFactory::WriteSQLLog)
  // Inside Execute, whose statement has run before its open step: the
  // open keeps Execute's FFix, so that its record times the statement.
  bool FInExecute = false;
};

// The pooled-query maker of every factory that may log (the provider rows'
// TFactoryClasses::PoolQuery): a query of the class.
std::unique_ptr<TPoolQuery> CreatePoolQuery(TPoolQueryClass Class, TSqlDatabaseFactory* Factory, int32_t UserID);

}  // namespace velkor
