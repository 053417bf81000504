// Day log files for the reader's tests, laid out and appended the way the
// module's log writer does it: a new file with its header and descriptors,
// then each record under the file's lock with the header made current.
#pragma once

#include <string>
#include <string_view>

#include "platform/LockedFile.h"
#include "util/TrsLayout.h"

namespace velkor::testing {

inline void CreateLogFile(const std::string& path) {
  const auto& head = trs::NewLogFileHead();
  platform::CreateNewFile(path, head.data(), head.size());
}

// Appends one record; Ms is the time of day on 15 March 2023 unless Day says otherwise.
inline void AppendLogRecord(const std::string& path, int32_t ms, int32_t user, int32_t flags, int32_t elapsed,
                            std::string_view text, int64_t thread = 77, int32_t day = 45000) {
  platform::LockedFile f(path, platform::LockedFile::Lock::Exclusive);
  uint8_t header[trs::kHeaderSize];
  f.ReadAt(header, sizeof header, 0);
  TDataStreamHeader h = trs::DecodeHeader(header);
  uint8_t prefix[trs::kRecordPrefixSize];
  trs::EncodeRecordPrefix({0, trs::LogTime(day, ms), thread, user, flags, elapsed, text},
                          static_cast<int32_t>(text.size()), prefix);
  f.WriteAt(h.EndPos, {{prefix, sizeof prefix}, {text.data(), text.size()}});
  h.RecordCount += 1;
  h.EndPos += static_cast<uint32_t>(sizeof prefix + text.size());
  trs::EncodeHeader(h, header);
  f.WriteAt(0, {{header, sizeof header}});
}

}  // namespace velkor::testing
