// Module-wide state read by the database set: the live-object counters and
// the log window. The counters change only by interlocked increments and
// decrements in the constructors and destructors of the counted classes.
#pragma once

#include <atomic>
#include <cstdint>

namespace velkor {

extern std::atomic<int32_t> LiveSessions;     // TSqlDatabase objects
extern std::atomic<int32_t> LiveConnections;  // TPoolConnection objects
extern std::atomic<int32_t> LiveQueries;      // TPoolQuery objects of every class
// Address of the host's VelkorLogWindow record; 0 = none.
extern std::atomic<uintptr_t> LogWindow;

}  // namespace velkor
