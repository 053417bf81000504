// One statement log file read record by record, in blocks, so that a day
// file of any size reads in bounded memory; and read again while another
// process appends to it.
//
// The header is read under a shared lock (writers rewrite it after every
// record); the records are read without holding writers up, since bytes
// before the header's end never change but for a record's elapsed time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/LockedFile.h"
#include "util/TrsLayout.h"

namespace velkor::logtool {

// A record with the file it came from; Query is Windows-1251 text.
struct LogEntry {
  const std::string* file = nullptr;  // owned by the source, which outlives the entry's use
  uint64_t offset = 0;
  double time = 0;
  int64_t thread = 0;
  int32_t user = 0;
  int32_t flags = 0;
  int32_t elapsed = 0;
  std::string query;
};

class LogSource {
 public:
  explicit LogSource(std::string path);
  ~LogSource();
  LogSource(const LogSource&) = delete;
  LogSource& operator=(const LogSource&) = delete;

  const std::string& Path() const { return path_; }
  // The next record up to the end the header named when it was last read;
  // false at that end or once the file turned out unreadable.
  bool Next(LogEntry& entry);
  // Reads the header again; true when records were appended since.
  bool Refresh();
  // True when the name no longer denotes the file being read (the log was
  // cleared, or the file deleted): what was read stays, nothing more comes.
  bool Replaced() const;
  // Empty while the file reads well; else what is wrong, naming the byte
  // where a damage lies.
  const std::string& Problem() const { return problem_; }

 private:
  bool Open();
  bool Fill(size_t needed);
  bool Fail(std::string problem);
  bool Damaged(const trs::TrsFault& fault);

  std::string path_;
  std::unique_ptr<platform::LockedFile> file_;
  trs::TrsDecoder decoder_;
  std::string buffer_;       // file bytes from bufferStart_ on
  uint64_t bufferStart_ = 0;
  bool endChecked_ = false;  // the record count was compared at the current end
  std::string problem_;
};

}  // namespace velkor::logtool
