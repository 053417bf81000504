/*
 * Runs one worker thread that wakes every FPeriod and applies FSweep to each registered factory
 * while holding FLock. Append and Remove edit the same list under that lock. StopPing nulls the
 * list and signals FWake, so the wait ends at once.
 */
#include "entry/TPingThread.h"

#include <exception>

#include "factory/TSqlDatabaseFactory.h"

namespace velkor {

TPingThread::TPingThread(std::chrono::milliseconds Period, TSweep Sweep)
    : FPeriod(Period), FSweep(Sweep), FList(std::make_unique<TItems>()), FThread(&TPingThread::Execute, this) {}

TPingThread::~TPingThread() {
  StopPing();
  // StopPing must run before the join; otherwise the join would wait out the rest of the period.
  FThread.join();
}

void TPingThread::Append(TSqlDatabaseFactory* Factory) {
  std::lock_guard lock(FLock);
  if (FList) FList->Add(Factory);
}

void TPingThread::Remove(TSqlDatabaseFactory* Factory) {
  std::lock_guard lock(FLock);
  if (FList) FList->Remove(Factory);
}

void TPingThread::StopPing() {
  {
    std::lock_guard lock(FLock);
    FList.reset();
  }
  FWake.notify_all();
}

void TPingThread::FlushFactory(TSqlDatabaseFactory* Factory) { Factory->FlushConnections(); }

void TPingThread::Execute() {
  // The predicate is checked on each wake. A timeout with the list still set runs a pass, while a
  // null list ends the loop.
  std::unique_lock lock(FLock);
  while (!FWake.wait_for(lock, FPeriod, [this] { return !FList; })) SweepPass();
}

// Runs under FLock. A factory whose pass fails is skipped until the next
// pass; the others are still swept.
void TPingThread::SweepPass() {
  // FLock is held throughout, so Count and the items cannot change during the pass.
  for (int32_t i = 0; i < FList->Count(); ++i) {
    try {
      FSweep(FList->Item<TSqlDatabaseFactory>(i));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace velkor
