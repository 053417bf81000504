/*
 * Carries out the day file's three operations. Create writes an empty log's head only when no file
 * of that name exists. Append takes the exclusive lock, reads and checks the header, writes the
 * record at EndPos, then rewrites the header with the new count and end. WriteElapsed patches four
 * bytes inside a record already written. Each call opens and locks the file for itself, so no
 * state is kept between calls.
 */
#include "factory/TSQLLogFile.h"

#include <limits>

#include "platform/LockedFile.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor {

namespace {

using platform::LockedFile;

// The header as this writer lays it out; any other would have the record
// written at an offset that means nothing.
bool IsLogHeader(const TDataStreamHeader& h) {
  return h.FieldCount == trs::kLogFieldCount && h.StartPos == trs::kLogStartPos && h.EndPos >= h.StartPos &&
         h.RecordCount >= 0;
}

}  // namespace

bool TSQLLogFile::Create(const std::string& Path) {
  const auto& head = trs::NewLogFileHead();
  return platform::CreateNewFile(Path, head.data(), head.size());
}

uint32_t TSQLLogFile::Append(const std::string& Path, const trs::TrsRecord& Record) {
  LockedFile file(Path, LockedFile::Lock::Exclusive);
  uint8_t header[trs::kHeaderSize];
  file.ReadAt(header, sizeof header, 0);
  TDataStreamHeader h = trs::DecodeHeader(header);
  if (!IsLogHeader(h)) throw Error("file " + Utf8ToWin1251(Path) + " has no statement log header");
  const uint64_t size = trs::kRecordPrefixSize + Record.Query.size();
  // The sum is computed as uint64_t, so a file near the 32-bit limit cannot wrap round to a small
  // offset and overwrite the header.
  if (h.EndPos + size > std::numeric_limits<uint32_t>::max()) {
    throw Error("file " + Utf8ToWin1251(Path) + " holds no more records: it would pass 4 GB");
  }
  uint8_t prefix[trs::kRecordPrefixSize];
  trs::EncodeRecordPrefix(Record, static_cast<int32_t>(Record.Query.size()), prefix);
  const uint32_t pos = h.EndPos;
  file.WriteAt(pos, {{prefix, sizeof prefix}, {Record.Query.data(), Record.Query.size()}});
  h.RecordCount += 1;
  h.EndPos = static_cast<uint32_t>(pos + size);
  trs::EncodeHeader(h, header);
  file.WriteAt(0, {{header, sizeof header}});
  return pos;
}

void TSQLLogFile::WriteElapsed(const std::string& Path, uint32_t Pos, int32_t Elapsed) {
  LockedFile file(Path, LockedFile::Lock::Exclusive);
  uint8_t value[4];
  trs::EncodeElapsed(Elapsed, value);
  file.WriteAt(static_cast<uint64_t>(Pos) + trs::kElapsedOffset, {{value, sizeof value}});
}

}  // namespace velkor
