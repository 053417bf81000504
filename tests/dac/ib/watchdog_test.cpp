// The watchdog behind the Firebird statement timeout, without a server:
// the order of its actions and that a call ended in time is left alone.
#include "dac/ib/IbWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace velkor::dac::ib {
namespace {

using namespace std::chrono_literals;
using Stage = IbWatchdog::Stage;

class Actions {
 public:
  void Add(Stage s) {
    std::lock_guard lock(mutex_);
    seen_.push_back(s);
  }
  std::vector<Stage> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<Stage> seen_;
};

TEST(IbWatchdog, CancelsThenAbortsACallThatDoesNotReturn) {
  Actions actions;
  IbWatchdog dog([&](Stage s) { actions.Add(s); });
  dog.Arm(50ms, 50ms);
  std::this_thread::sleep_for(400ms);
  dog.Disarm();
  EXPECT_EQ(actions.Seen(), (std::vector<Stage>{Stage::Cancelled, Stage::Aborted}));
  EXPECT_EQ(dog.Reached(), Stage::Aborted);

  dog.Arm(50ms, 10s);  // a new watch starts quiet and cancels once
  std::this_thread::sleep_for(300ms);
  dog.Disarm();
  EXPECT_EQ(dog.Reached(), Stage::Cancelled);
  EXPECT_EQ(actions.Seen().size(), 3u);
}

TEST(IbWatchdog, ACallEndedInTimeIsLeftAlone) {
  Actions actions;
  IbWatchdog dog([&](Stage s) { actions.Add(s); });
  for (int k = 0; k < 3; ++k) {
    dog.Arm(100ms, 100ms);
    dog.Disarm();
  }
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(actions.Seen().empty());
  EXPECT_EQ(dog.Reached(), Stage::Quiet);
}

}  // namespace
}  // namespace velkor::dac::ib
