// The operating-system seam: everything the module asks of the OS goes
// through these functions (one implementation per OS beside this header).
#pragma once

#include <cstdint>
#include <string>

#include "velkor/Unknown.h"

namespace velkor::platform {

// ID of the calling thread; never 0.
uint32_t CurrentThreadID();
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();
// The same count from the coarse clock: a few milliseconds of resolution
// and a fraction of the cost, for thresholds of a second or more on hot
// paths. Not to be compared with TickCount.
uint32_t CoarseTickCount();
// A random (version 4) identifier.
GUID CreateGUID();

// Local date and time as a day number counted from 30 December 1899, with
// the time of day as the fraction.
double NowLocal();
// Today's local date as a whole day number.
int32_t TodayNumber();
// Local date and time split for time-stamp use.
struct LocalTimeStamp {
  int32_t day;      // day number counted from 30 December 1899
  int32_t msOfDay;  // milliseconds since local midnight
};
LocalTimeStamp NowTimeStamp();
// Tests only: a clock that stands in for the system's local date and time in
// the three readings above (null restores the system clock), so that a day
// change can be made on demand. Safe to call from any thread.
using LocalClock = LocalTimeStamp (*)();
void SetLocalClockForTests(LocalClock clock);

// True when Dir exists; otherwise creates its parent the same way (unless
// the parent is Dir itself) and then Dir, answering whether that succeeded.
bool CreateDirectoryPath(const std::string& dir);

// Shows a logged statement in the host's log window: message 0x0403 with
// the text's address as wParam (0 when Text is null) and Flags as lParam,
// delivered synchronously on the calling thread. Off Windows, Window is the
// address of the host's VelkorLogWindow record, whose send is called.
// Nothing happens for window 0. Text need only live during the call.
void SendLogWindowMessage(uintptr_t window, const char* text, int32_t flags);

// COM initialisation pairing for threads that borrow pooled connections.
// Off Windows there is no COM: a per-thread counter stands in for it so that
// the pairing rules still hold and can be tested.
int32_t CoInitialize();  // S_OK first time on the thread, S_FALSE after
void CoUninitialize();
int32_t ComInitCount();  // the calling thread's balance

}  // namespace velkor::platform
