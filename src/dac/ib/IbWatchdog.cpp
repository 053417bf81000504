/*
 * Turns Arm's two deadlines into stage changes on a thread that the first Arm starts. While armed,
 * Run sleeps until the cancel time, moves Quiet to Cancelled and calls the action, then does the
 * same at the abort time for Aborted. Disarm only clears the flag, so the stage reached stays
 * readable until Arm or Reset.
 */
#include "dac/ib/IbWatchdog.h"

#include <utility>

namespace velkor::dac::ib {

IbWatchdog::IbWatchdog(std::function<void(Stage)> act) : act_(std::move(act)) {}

IbWatchdog::~IbWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void IbWatchdog::Arm(Clock::duration limit, Clock::duration grace) {
  {
    std::lock_guard lock(mutex_);
    armed_ = true;
    stage_ = Stage::Quiet;
    cancelAt_ = Clock::now() + limit;
    abortAt_ = cancelAt_ + grace;
  }
  if (!thread_.joinable()) thread_ = std::thread(&IbWatchdog::Run, this);
  wake_.notify_one();
}

void IbWatchdog::Disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
}

IbWatchdog::Stage IbWatchdog::Reached() const {
  std::lock_guard lock(mutex_);
  return stage_;
}

void IbWatchdog::Reset() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  stage_ = Stage::Quiet;
}

void IbWatchdog::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!armed_ || stage_ == Stage::Aborted) {
      wake_.wait(lock);
      continue;
    }
    const Clock::time_point next = stage_ == Stage::Quiet ? cancelAt_ : abortAt_;
    if (Clock::now() < next) {
      wake_.wait_until(lock, next);
      continue;
    }
    // The action runs with mutex_ held, so Disarm cannot return while it runs.
    stage_ = stage_ == Stage::Quiet ? Stage::Cancelled : Stage::Aborted;
    act_(stage_);
  }
}

}  // namespace velkor::dac::ib
