// Day log files for the reader's tests, made and appended by the module's
// own log file writer.
#pragma once

#include <string>
#include <string_view>

#include "factory/TSQLLogFile.h"

namespace velkor::testing {

inline void CreateLogFile(const std::string& path) { TSQLLogFile::Create(path); }

// Appends one record; Ms is the time of day on 15 March 2023 unless Day says otherwise.
inline void AppendLogRecord(const std::string& path, int32_t ms, int32_t user, int32_t flags, int32_t elapsed,
                            std::string_view text, int64_t thread = 77, int32_t day = 45000) {
  TSQLLogFile::Append(path, {.Time = trs::LogTime(day, ms),
                             .Thread = thread,
                             .UserID = user,
                             .Flags = flags,
                             .Elapsed = elapsed,
                             .Query = text});
}

}  // namespace velkor::testing
