// IbWatchdog: the statement timeout of one Firebird connection. The client
// library waits for the server inside its calls and has no timeout of its
// own for a statement, so a thread of the connection watches each call:
// past the deadline it asks the server to cancel the operation (the call
// fails, the connection stays), and when the call has still not returned a
// grace period later it cuts the connection, so that a server that stops
// answering never holds the caller for ever.
//
// Threads: Arm, Disarm and Reached are called by the connection's thread
// (under the layer's connection lock); the action runs on the watchdog's
// own thread under the watchdog's mutex, so that once Disarm returns no
// action of that watch runs any more. The thread starts with the first
// watch and is joined by the destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velkor::dac::ib {

class IbWatchdog {
 public:
  // How far the watch went: the call ended in time, the server was asked
  // to cancel it, the connection was cut.
  enum class Stage { Quiet, Cancelled, Aborted };
  using Clock = std::chrono::steady_clock;

  // act: what the watchdog does at the Cancelled and Aborted stages; it
  // must not wait for the watched call.
  explicit IbWatchdog(std::function<void(Stage)> act);
  ~IbWatchdog();
  IbWatchdog(const IbWatchdog&) = delete;
  IbWatchdog& operator=(const IbWatchdog&) = delete;

  // Starts a watch: Cancelled after limit, Aborted after limit + grace.
  void Arm(Clock::duration limit, Clock::duration grace);
  // Ends the watch; the stage it reached stays readable until the next Arm.
  void Disarm();
  Stage Reached() const;
  // Forgets the stage of the last watch (a connection opened anew).
  void Reset();

 private:
  void Run();

  std::function<void(Stage)> act_;
  mutable std::mutex mutex_;  // guards everything below but thread_
  std::condition_variable wake_;
  bool armed_ = false;
  bool stop_ = false;
  Stage stage_ = Stage::Quiet;
  Clock::time_point cancelAt_;
  Clock::time_point abortAt_;
  std::thread thread_;  // started by the first Arm
};

}  // namespace velkor::dac::ib
