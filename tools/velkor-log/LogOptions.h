// The reader's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "RecordFilter.h"
#include "RecordPrinter.h"

namespace velkor::logtool {

struct LogOptions {
  std::vector<std::string> inputs;
  PrintOptions print;
  RecordFilter filter;
  size_t top = 0;  // 0: print records
  bool follow = false;
  std::chrono::milliseconds interval{250};
  uint64_t limit = 0;  // 0: no limit
  bool help = false;
};

extern const char* const kUsage;

// Raises ToolError with a message for the user on a malformed command line.
LogOptions ParseOptions(const std::vector<std::string>& args);

}  // namespace velkor::logtool
