#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "entry/TPingThread.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Guards against a hang only; no test measures how long anything takes.
constexpr auto kHangGuard = 30s;

// Stand-ins for factories: the recorder's sweep never dereferences them.
TSqlDatabaseFactory* Fake(int& slot) { return reinterpret_cast<TSqlDatabaseFactory*>(&slot); }

// Records every sweep call; one recorder per test (the sweep hook is a plain
// function, so it reaches the recorder through this pointer).
class SweepLog {
 public:
  SweepLog() { current = this; }
  ~SweepLog() { current = nullptr; }

  static void Sweep(TSqlDatabaseFactory* Factory) { current->Record(Factory); }

  // Waits until Count sweep calls have been recorded.
  bool WaitFor(size_t Count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return calls_.size() >= Count; });
  }
  std::vector<TSqlDatabaseFactory*> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  TSqlDatabaseFactory* failing = nullptr;  // set before the thread starts

 private:
  void Record(TSqlDatabaseFactory* Factory) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(Factory);
    }
    changed_.notify_all();
    if (Factory == failing) throw std::runtime_error("pass failed");
  }

  static inline SweepLog* current = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TSqlDatabaseFactory*> calls_;
};

TEST(PingThread, PassesSweepRegisteredFactoriesInOrder) {
  SweepLog log;
  int a = 0, b = 0, c = 0;
  TPingThread ping(1ms, &SweepLog::Sweep);
  ping.Append(Fake(a));
  ping.Append(Fake(b));
  ping.Append(Fake(c));
  ping.Remove(Fake(b));
  ASSERT_TRUE(log.WaitFor(4));
  ping.StopPing();

  const auto calls = log.Calls();
  // Whole passes only: registrations wait for a running pass.
  ASSERT_EQ(calls.size() % 2, 0u);
  for (size_t i = 0; i < calls.size(); i += 2) {
    EXPECT_EQ(calls[i], Fake(a));
    EXPECT_EQ(calls[i + 1], Fake(c));
  }
}

TEST(PingThread, FailingFactoryDoesNotStopTheOthersOrTheThread) {
  SweepLog log;
  int bad = 0, good = 0;
  log.failing = Fake(bad);
  TPingThread ping(1ms, &SweepLog::Sweep);
  ping.Append(Fake(bad));
  ping.Append(Fake(good));
  ASSERT_TRUE(log.WaitFor(6));
  ping.StopPing();
  const auto calls = log.Calls();
  EXPECT_EQ(calls[1], Fake(good));
  EXPECT_EQ(calls[3], Fake(good));
  // FLock was released after the failures: registration still works.
  ping.Append(Fake(good));
}

TEST(PingThread, StopEndsTheWaitAtOnce) {
  // With a day-long period only the stop can end the thread.
  auto stopped = std::async(std::launch::async, [] {
    TPingThread ping(24h, &SweepLog::Sweep);
    ping.StopPing();
  });
  EXPECT_EQ(stopped.wait_for(kHangGuard), std::future_status::ready);
}

TEST(PingThread, DestructionStopsAndJoinsWithoutExplicitStop) {
  auto destroyed = std::async(std::launch::async, [] { TPingThread ping(24h, &SweepLog::Sweep); });
  EXPECT_EQ(destroyed.wait_for(kHangGuard), std::future_status::ready);
}

TEST(PingThread, NothingHappensAfterStop) {
  SweepLog log;
  int a = 0, b = 0;
  size_t swept = 0;
  {
    TPingThread ping(1ms, &SweepLog::Sweep);
    ping.Append(Fake(a));
    ASSERT_TRUE(log.WaitFor(1));
    ping.StopPing();
    swept = log.Calls().size();
    ping.Append(Fake(b));
    ping.Remove(Fake(a));
    ping.StopPing();
  }  // joined: a pass after the stop would have been recorded by now
  EXPECT_EQ(log.Calls().size(), swept);
}

TEST(PingThread, RemoveWaitsForARunningPass) {
  // The sweep of factory a blocks until the test lets it go; Remove(a) must
  // not return before that pass has finished.
  static std::promise<void> entered;
  static std::shared_future<void> release;
  static std::atomic<bool> passFinished{false};
  entered = {};
  std::promise<void> go;
  release = go.get_future().share();
  passFinished = false;

  int a = 0;
  TPingThread ping(1ms, [](TSqlDatabaseFactory*) {
    if (passFinished) return;
    entered.set_value();
    release.wait();
    passFinished = true;
  });
  ping.Append(Fake(a));
  ASSERT_EQ(entered.get_future().wait_for(kHangGuard), std::future_status::ready);

  auto removed = std::async(std::launch::async, [&] {
    ping.Remove(Fake(a));
    return passFinished.load();
  });
  std::this_thread::sleep_for(20ms);  // lets Remove reach the lock; not a measurement
  go.set_value();
  ASSERT_EQ(removed.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(removed.get());
}

}  // namespace
}  // namespace velkor
