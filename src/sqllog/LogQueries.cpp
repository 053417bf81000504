/*
 * Logging pooled queries override the open, execute and close steps. In most overrides the base
 * step runs inside LogFailure, which records a failure. Records go through LogSQL, either before
 * the base step runs or after it for timing. The monitoring classes measure steps with
 * platform::TickCount. TFlagScope marks the span of Execute, so that an open step run inside
 * Execute can reuse Execute's start time. CreatePoolQuery picks the class from a TPoolQueryClass
 * value.
 */
#include "sqllog/LogQueries.h"

#include <memory>

#include "platform/Platform.h"

namespace velkor {

namespace {

// Sets a flag for as long as it lives.
class TFlagScope {
 public:
  // The destructor clears the flag even while an exception unwinds, so FInExecute never stays true
  // after a failed Execute.
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

void TUpdateLogQuery::Execute() {
  // The flag-1 record is written before the statement runs, so it exists even when the statement
  // fails.
  LogSQL(1, true, 0, {});
  LogFailure(false, [this] { TPoolQuery::Execute(); });
}

void TUpdateLogQuery::OpenStep() {
  LogFailure(true, [this] { TPoolQuery::OpenStep(); });
}

void TMonUpdateLogQuery::Execute() {
  // The start is stored before the flag is raised, so an open step inside Execute reads this
  // value.
  FExecuteStart = platform::TickCount();
  TFlagScope inExecute(FInExecute);
  TUpdateLogQuery::Execute();
}

void TMonUpdateLogQuery::OpenStep() {
  // For example, if Execute starts at tick 1000, its open ends at 1700 and the threshold is 500,
  // the open took 700 ticks, which is over 500, so a flag-2 record follows.
  const uint32_t start = FInExecute ? FExecuteStart : platform::TickCount();
  LogFailure(true, [&] {
    TUpdateLogQuery::OpenStep();
    if (platform::TickCount() - start > FFactory->MaxMonTime()) LogSQL(2, true, 0, {});
  });
}

void TFullLogQuery::OpenStep() {
  LogSQL(2, true, 0, {});
  LogFailure(false, [this] { TUpdateLogQuery::OpenStep(); });
}

TMonFullLogQuery::~TMonFullLogQuery() {
  try {
    // Closes so that an open result's elapsed time reaches its record; errors are swallowed
    // because a destructor must not throw.
    Close();
  } catch (...) {
    // Nothing is left to release on a broken or freed connection.
  }
}

void TMonFullLogQuery::Execute() {
  LogFailure(false, [this] {
    FFix = platform::TickCount();
    // FPos and FTarget identify the record that UpdateElapsed later completes.
    FPos = static_cast<uint32_t>(LogSQL(1, true, 0, {}, &FTarget));
    TFlagScope inExecute(FInExecute);
    TPoolQuery::Execute();
  });
  // Reached only when the body returns, because a failure leaves through LogFailure.
  UpdateElapsed();
}

void TMonFullLogQuery::OpenStep() {
  LogFailure(false, [this] {
    // Inside Execute, FFix keeps Execute's start, so the record times the whole statement.
    if (!FInExecute) FFix = platform::TickCount();
    FPos = static_cast<uint32_t>(LogSQL(2, true, 0, {}, &FTarget));
    TPoolQuery::OpenStep();
  });
}

void TMonFullLogQuery::CloseStep() {
  TPoolQuery::CloseStep();
  // FFix or FPos of 0 means no timed record exists, so there is nothing to update.
  if (FFix != 0 && FPos != 0) UpdateElapsed();
}

void TMonFullLogQuery::UpdateElapsed() noexcept {
  try {
    FFactory->UpdateSQLLogElapsed(FPos, static_cast<int32_t>(platform::TickCount() - FFix), FTarget);
  } catch (...) {
    // Not the statement's failure: it ran; the record keeps elapsed 0.
  }
}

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
  // TPoolQueryClass::TPoolQuery, and any value not named in the switch, gives a plain query
  // without logging.
  return std::make_unique<TPoolQuery>(Factory, UserID);
}

}  // namespace velkor
