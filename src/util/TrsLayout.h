// The statement log's day file (".trs"): a self-describing record container.
//
// A 20-byte header (TDataStreamHeader), one 36-byte descriptor per field,
// then the records one after another from StartPos up to EndPos; every
// integer little-endian. The log writes six fields (Time, Thread, UserID,
// Flags, Elapsed, Query); a record is one presence byte, the five fixed
// values and the statement text with its 32-bit length before it, 33 + L
// bytes in all. Bytes after EndPos are not part of the content, so a writer
// that stops halfway through a record leaves nothing a reader would see.
//
// Pure bytes: the writer (factory layer) and the reader tool do the file
// access. The decoder checks everything it reads and reports the byte
// offset of the first fault instead of trusting lengths and counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/DayNumber.h"

namespace velkor {

struct TDataStreamHeader {
  int32_t RecordCount;
  int32_t FieldCount;
  uint32_t StartPos;  // offset of the first record
  uint32_t EndPos;    // offset just after the last record
  uint32_t Signature;
};

namespace trs {

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kDescriptorSize = 36;
constexpr uint32_t kMaxNameLength = 32;
constexpr int32_t kLogFieldCount = 6;
constexpr uint32_t kLogStartPos = kHeaderSize + kLogFieldCount * kDescriptorSize;  // 236
// The presence byte, Time, Thread, UserID, Flags, Elapsed and the text length.
constexpr uint32_t kRecordPrefixSize = 33;
// Where Elapsed lies from the start of a record.
constexpr uint32_t kElapsedOffset = 25;
// The two signatures readers of the container accept; the log writes 0.
constexpr uint32_t kLogSignature = 0;
constexpr uint32_t kAltSignature = 0x03545253;
// Field type codes of the container used by the log.
constexpr uint8_t kTypeInteger = 3;
constexpr uint8_t kTypeDateTime = 11;
constexpr uint8_t kTypeLongText = 16;
constexpr uint8_t kTypeLargeInt = 25;
// 1 January 0001 is day 1 of time-stamp days; this is 30 December 1899.
constexpr int32_t kTimeStampDayOfDayZero = 693594;

void EncodeHeader(const TDataStreamHeader& header, uint8_t* out);
TDataStreamHeader DecodeHeader(const uint8_t* in);

// The first kLogStartPos bytes of a new log file: the header {0, 6, 236,
// 236, 0} and the six descriptors as the log writer has always laid them
// out (one name buffer, zeroed once, so a short name keeps the tail of the
// longer name before it).
const std::array<uint8_t, kLogStartPos>& NewLogFileHead();

// The values of one log record; Query is Windows-1251 text.
struct TrsRecord {
  uint64_t Offset = 0;  // where the record starts in its file
  double Time = 0;      // time-stamp milliseconds
  int64_t Thread = 0;
  int32_t UserID = 0;
  int32_t Flags = 0;
  int32_t Elapsed = 0;
  std::string_view Query;
};

// The record's first kRecordPrefixSize bytes; the text follows them.
void EncodeRecordPrefix(const TrsRecord& record, int32_t textLength, uint8_t* out);
// The 4 bytes of Elapsed, written kElapsedOffset bytes into a record.
void EncodeElapsed(int32_t elapsed, uint8_t* out);

// Time-stamp milliseconds of a local day number (30 December 1899 = 0) and
// the milliseconds since its midnight, and back. SplitLogTime answers false
// for a value that is not finite or lies outside the years 1 to 9999.
double LogTime(int32_t dayNumber, int32_t msOfDay);
bool SplitLogTime(double time, DayAndTime& out);

struct TrsField {
  std::string Name;  // 8-bit text
  uint8_t Type;
  uint16_t Size;
};

struct TrsFault {
  uint64_t Offset = 0;  // byte of the file where the fault lies
  std::string Reason;
};

// Reads a log file's header, descriptors and records from byte ranges the
// caller supplies, so that a file can be read in blocks and followed while
// it grows. Any container with the six log fields among its fields reads;
// other fields are skipped by their encoding.
class TrsDecoder {
 public:
  enum class Step {
    Done,      // decoded
    NeedMore,  // the range ends early; Needed says how many bytes it must hold
    Fault,     // the bytes are not a readable log file
  };

  // Head: the file's bytes from offset 0; NeedMore until it holds the
  // header and every descriptor.
  Step ReadHead(std::string_view head, TrsFault& fault);
  // Bytes the last NeedMore asked for, counted from the start of its range.
  size_t Needed() const { return needed_; }

  const TDataStreamHeader& Header() const { return header_; }
  const std::vector<TrsField>& Fields() const { return fields_; }
  // A newer header of the same file (kHeaderSize bytes), read while
  // following it: the layout must be the same and the content may only
  // have grown.
  Step Refresh(const uint8_t* headerBytes, TrsFault& fault);

  // Offset of the next record and the number of records read before it.
  uint64_t Position() const { return position_; }
  int64_t Count() const { return count_; }
  // True once every record up to EndPos has been read.
  bool AtEnd() const { return position_ >= header_.EndPos; }
  // Decodes the next record; Bytes holds the file from Position() on (at
  // most up to EndPos). On Done the position moves past the record and
  // Record.Query points into Bytes.
  Step ReadRecord(std::string_view bytes, TrsRecord& record, TrsFault& fault);
  // At the end: a fault when the header counts other records than were read.
  Step CheckEnd(TrsFault& fault) const;

 private:
  Step CheckHeader(TrsFault& fault) const;
  Step ReadDescriptors(std::string_view head, TrsFault& fault);
  bool MapField(size_t index, uint64_t at, TrsFault& fault);
  Step Need(size_t n);

  TDataStreamHeader header_{};
  std::vector<TrsField> fields_;
  // For each field, which log value it holds (-1: none, skipped).
  std::vector<int8_t> roles_;
  size_t presenceBytes_ = 0;
  size_t needed_ = 0;
  uint64_t position_ = 0;
  int64_t count_ = 0;
};

}  // namespace trs
}  // namespace velkor
