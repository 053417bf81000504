// The shell's log window. Off Windows a window handle is the address of a
// host-owned record whose send function the module calls, synchronously on
// the thread that ran the statement, with each logged statement: wparam
// the statement's Windows-1251 text (0 when it has none), lparam the
// record's flags (1 executed, 2 result opened, -1 error). Each one is
// printed as it arrives, dimmed on a terminal, with its flags.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ComPtr.h"

namespace velkor::shell {

class LogWindow {
 public:
  explicit LogWindow(std::FILE* out);
  LogWindow(const LogWindow&) = delete;
  LogWindow& operator=(const LogWindow&) = delete;

  // The handle to give SetLogWindow; valid while this object lives.
  uintptr_t Handle() { return reinterpret_cast<uintptr_t>(&record_); }
  // Messages printed so far.
  int64_t Received() const { return received_; }

 private:
  static void Send(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void Print(const char* text, intptr_t flags);

  VelkorLogWindow record_;
  std::FILE* out_;
  int64_t received_ = 0;
};

// Names the log window of the module (0 switches it off); false when the
// set has no log-window face or refuses.
bool SetLogWindow(ISqlDatabaseSet& set, uintptr_t handle);

}  // namespace velkor::shell
