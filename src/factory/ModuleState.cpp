/*
 * Defines the module-wide atomics, each starting at zero.
 */
#include "factory/ModuleState.h"

namespace velkor {

std::atomic<int32_t> LiveSessions{0};
std::atomic<int32_t> LiveConnections{0};
std::atomic<int32_t> LiveQueries{0};
std::atomic<uintptr_t> LogWindow{0};

}  // namespace velkor
