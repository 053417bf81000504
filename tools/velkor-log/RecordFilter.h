// Which records the reader shows: flags, users, threads, a time range, a
// minimum elapsed time and a text pattern, all of which must hold.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "LogSource.h"

namespace velkor::logtool {

// A bound of the time range: a moment, or a time of day that every day of
// the log is compared with.
struct TimeBound {
  bool timeOfDay = false;
  double value = 0;  // time-stamp milliseconds, or milliseconds since midnight
};

// Parses YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS[.mmm]] (also with a T between
// them) or HH:MM[:SS[.mmm]] alone. EndOfDate: a date alone means the end of
// that day (for the upper bound). Raises ToolError for any other text.
TimeBound ParseTimeBound(const std::string& text, bool endOfDate);

struct RecordFilter {
  std::vector<int32_t> flags;  // empty: any
  std::vector<int32_t> users;
  std::vector<int64_t> threads;
  std::optional<TimeBound> from;  // inclusive
  std::optional<TimeBound> to;    // exclusive
  int32_t minElapsed = 0;
  std::string grep;  // Windows-1251, matched without regard to case; empty: any
  std::optional<std::regex> regex;  // over the UTF-8 text

  bool Accepts(const LogEntry& e) const;
};

}  // namespace velkor::logtool
