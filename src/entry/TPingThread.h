// TPingThread: the module's one background thread. Once a period (a minute)
// it gives every registered factory one sweep pass over its connection pool,
// which closes connections that have stayed free for too long.
//
// Thread safety: Append, Remove and StopPing may be called from any thread;
// they wait for a running pass to finish. FLock is always taken before a
// factory's pool lock, never after.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "util/TItems.h"

namespace velkor {

class TSqlDatabaseFactory;

class TPingThread {
 public:
  // What a pass does to one factory; the module's passes call FlushConnections.
  using TSweep = void (*)(TSqlDatabaseFactory* Factory);
  static constexpr std::chrono::milliseconds kPeriod{60000};

  // Starts the thread; its first pass comes one Period after the start.
  explicit TPingThread(std::chrono::milliseconds Period = kPeriod, TSweep Sweep = &FlushFactory);
  // Stops the thread and waits for it to end.
  ~TPingThread();
  TPingThread(const TPingThread&) = delete;
  TPingThread& operator=(const TPingThread&) = delete;

  // Factory: a live factory, not owned; it stays registered until Remove.
  void Append(TSqlDatabaseFactory* Factory);
  void Remove(TSqlDatabaseFactory* Factory);
  // Ends the sweeping at once: no further pass runs and Append and Remove do
  // nothing afterwards. The thread ends without waiting out its period.
  void StopPing();

 private:
  static void FlushFactory(TSqlDatabaseFactory* Factory);
  void Execute();
  void SweepPass();

  const std::chrono::milliseconds FPeriod;
  const TSweep FSweep;
  std::mutex FLock;
  std::condition_variable FWake;  // signalled by StopPing
  std::unique_ptr<TItems> FList;  // guarded by FLock; null once stopped
  std::thread FThread;            // started last, after every field it reads
};

}  // namespace velkor
