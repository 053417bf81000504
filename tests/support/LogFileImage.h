// Statement log files read back whole for tests: the header and every
// record, or the fault that stopped the reading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/TrsLayout.h"

namespace velkor::testsupport {

struct LoggedRecord {
  uint64_t offset = 0;
  double time = 0;
  int64_t thread = 0;
  int32_t user = 0;
  int32_t flags = 0;
  int32_t elapsed = 0;
  std::string text;
};

struct LogFileImage {
  std::string bytes;
  TDataStreamHeader header{};
  std::vector<LoggedRecord> records;
  std::optional<trs::TrsFault> fault;
  bool cut = false;  // the bytes end before the content does
};

// Decodes Bytes the way a reader of a growing file does: never more than
// Block bytes at a time unless the decoder asks for more.
inline LogFileImage DecodeLogImage(std::string bytes, size_t block = std::string::npos) {
  LogFileImage out;
  out.bytes = std::move(bytes);
  const std::string_view image = out.bytes;
  trs::TrsDecoder d;
  trs::TrsFault fault;
  auto window = [&](size_t from, size_t want) {
    return image.substr(std::min(from, image.size()), std::max(want, std::min(block, image.size())));
  };
  size_t want = 0;
  using Step = trs::TrsDecoder::Step;
  Step s;
  while ((s = d.ReadHead(window(0, want), fault)) == Step::NeedMore) {
    if (d.Needed() > image.size()) {
      out.cut = true;
      return out;
    }
    want = d.Needed();
  }
  if (s == Step::Done) out.header = d.Header();
  want = 0;
  while (s == Step::Done && !d.AtEnd()) {
    trs::TrsRecord r;
    const size_t at = static_cast<size_t>(d.Position());
    s = d.ReadRecord(window(at, want), r, fault);
    if (s == Step::NeedMore) {
      if (at + d.Needed() > image.size()) {
        out.cut = true;
        return out;
      }
      want = d.Needed();
      s = Step::Done;
      continue;
    }
    want = 0;
    if (s == Step::Done) {
      out.records.push_back({r.Offset, r.Time, r.Thread, r.UserID, r.Flags, r.Elapsed, std::string(r.Query)});
    }
  }
  if (s == Step::Done) s = d.CheckEnd(fault);
  if (s == Step::Fault) out.fault = fault;
  return out;
}

inline LogFileImage ReadLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return DecodeLogImage(s.str());
}

}  // namespace velkor::testsupport
