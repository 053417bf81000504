/*
 * Encodes and decodes the statement log's record container as little-endian bytes in memory. The
 * writer side takes a new file's fixed head from NewLogFileHead, then writes each record as
 * EncodeRecordPrefix followed by the text, and can patch a value in place with EncodeElapsed. The
 * reader side is TrsDecoder. ReadHead must answer Done before ReadRecord is called, and ReadRecord
 * is then repeated while AtEnd is false. Refresh can take a newer header between records, and
 * CheckEnd closes the read. Each step answers Done, NeedMore or Fault, and a fault carries the
 * file offset of the bytes it rejects.
 */
#include "util/TrsLayout.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "util/Win1251.h"

namespace velkor::trs {

namespace {

// The six fields of a log file, in the order the log writes them; the
// index is the field's role in TrsRecord.
struct LogField {
  std::string_view name;
  uint8_t type;
  uint16_t size;
};
// MapField checks each field against these names, type codes and sizes. Query's size of 0 is never
// compared, because its type is length-prefixed.
constexpr LogField kLogFields[kLogFieldCount] = {
    {"Time", kTypeDateTime, 8}, {"Thread", kTypeLargeInt, 8}, {"UserID", kTypeInteger, 4},
    {"Flags", kTypeInteger, 4}, {"Elapsed", kTypeInteger, 4}, {"Query", kTypeLongText, 0},
};
enum Role : int8_t { kNoRole = -1, kTime, kThread, kUserID, kFlags, kElapsed, kQuery };

// More fields than any container the log reader has reason to expect; the
// bound keeps a damaged count from asking for gigabytes of descriptors.
constexpr int32_t kMaxFieldCount = 4096;
constexpr int64_t kMsPerDay64 = kMsPerDay;
constexpr int32_t kFirstTimeStampDay = 1;                                   // 1 January 0001
// Bounds in time-stamp days, the scale on which SplitLogTime tests a value before shifting it by
// kTimeStampDayOfDayZero.
constexpr int32_t kLastTimeStampDay = kMaxDayNumber + kTimeStampDayOfDayZero;  // 31 December 9999

// Codes stored as a signed 32-bit length and that many bytes: strings,
// byte strings, blobs and long texts.
bool IsLengthPrefixed(uint8_t type) {
  return type == 1 || type == 13 || (type >= 15 && type <= 21) || type == 30 || type == 35;
}

// These store and load one byte at a time, so the layout does not depend on the host's byte order.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Fills fault and returns Fault, so callers can end with return Faulted(...); MapField answers
// bool and drops the result.
TrsDecoder::Step Faulted(TrsFault& fault, uint64_t offset, std::string reason) {
  fault = {offset, std::move(reason)};
  return TrsDecoder::Step::Fault;
}

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted += Win1251ToUtf8(name);
  quoted += '"';
  return quoted;
}

}  // namespace

// The five integers go at offsets 0, 4, 8, 12 and 16, the offsets CheckHeader reports in its
// faults.
void EncodeHeader(const TDataStreamHeader& header, uint8_t* out) {
  Put32(out, static_cast<uint32_t>(header.RecordCount));
  Put32(out + 4, static_cast<uint32_t>(header.FieldCount));
  Put32(out + 8, header.StartPos);
  Put32(out + 12, header.EndPos);
  Put32(out + 16, header.Signature);
}

TDataStreamHeader DecodeHeader(const uint8_t* in) {
  return {static_cast<int32_t>(Get32(in)), static_cast<int32_t>(Get32(in + 4)), Get32(in + 8), Get32(in + 12),
          Get32(in + 16)};
}

// The function-local static is built on the first call, and every later call returns the same
// bytes. A descriptor holds the name length at 0, the name from 1, the type at 33 and the size
// little-endian at 34 and 35.
const std::array<uint8_t, kLogStartPos>& NewLogFileHead() {
  static const std::array<uint8_t, kLogStartPos> head = [] {
    std::array<uint8_t, kLogStartPos> h{};
    EncodeHeader({0, kLogFieldCount, kLogStartPos, kLogStartPos, kLogSignature}, h.data());
    uint8_t descriptor[kDescriptorSize] = {};
    for (int32_t i = 0; i < kLogFieldCount; ++i) {
      const LogField& f = kLogFields[i];
      descriptor[0] = static_cast<uint8_t>(f.name.size());
      std::memcpy(descriptor + 1, f.name.data(), f.name.size());
      descriptor[33] = f.type;
      descriptor[34] = static_cast<uint8_t>(f.size);
      descriptor[35] = static_cast<uint8_t>(f.size >> 8);
      std::memcpy(h.data() + kHeaderSize + i * kDescriptorSize, descriptor, kDescriptorSize);
    }
    return h;
  }();
  return head;
}

// Offsets: presence 0, Time 1, Thread 9, UserID 17, Flags 21, Elapsed 25, text length 29, 33 bytes
// in all. The presence byte 0xFF sets eight bits, and ReadRecord reads only as many bits as there
// are fields.
void EncodeRecordPrefix(const TrsRecord& record, int32_t textLength, uint8_t* out) {
  out[0] = 0xFF;
  Put64(out + 1, std::bit_cast<uint64_t>(record.Time));
  Put64(out + 9, static_cast<uint64_t>(record.Thread));
  Put32(out + 17, static_cast<uint32_t>(record.UserID));
  Put32(out + 21, static_cast<uint32_t>(record.Flags));
  EncodeElapsed(record.Elapsed, out + kElapsedOffset);
  Put32(out + 29, static_cast<uint32_t>(textLength));
}

void EncodeElapsed(int32_t elapsed, uint8_t* out) { Put32(out, static_cast<uint32_t>(elapsed)); }

// The sum is formed in 64 bits and then converted. Example: day 0 at midnight gives
// kTimeStampDayOfDayZero * kMsPerDay.
double LogTime(int32_t dayNumber, int32_t msOfDay) {
  return static_cast<double>((static_cast<int64_t>(dayNumber) + kTimeStampDayOfDayZero) * kMsPerDay64 + msOfDay);
}

// The range check keeps ms positive, so / and % split it as floor division would. NaN or a value
// outside the range leaves out untouched.
bool SplitLogTime(double time, DayAndTime& out) {
  constexpr double kFirst = static_cast<double>(kFirstTimeStampDay * kMsPerDay64);
  constexpr double kEnd = static_cast<double>((kLastTimeStampDay + int64_t{1}) * kMsPerDay64);
  if (!(time >= kFirst && time < kEnd)) return false;  // also NaN
  const auto ms = static_cast<int64_t>(std::floor(time));
  out = {static_cast<int32_t>(ms / kMsPerDay64 - kTimeStampDayOfDayZero), static_cast<int32_t>(ms % kMsPerDay64)};
  return true;
}

TrsDecoder::Step TrsDecoder::Need(size_t n) {
  needed_ = n;
  return Step::NeedMore;
}

TrsDecoder::Step TrsDecoder::ReadHead(std::string_view head, TrsFault& fault) {
  if (head.size() < kHeaderSize) return Need(kHeaderSize);
  header_ = DecodeHeader(Bytes(head));
  if (const Step s = CheckHeader(fault); s != Step::Done) return s;
  // This is reached only after CheckHeader, so the head never has to exceed 20 + 4096 * 36 =
  // 147476 bytes. After NeedMore the caller calls ReadHead again with a longer range, and the
  // header is decoded and checked anew.
  const size_t headSize = kHeaderSize + static_cast<size_t>(header_.FieldCount) * kDescriptorSize;
  if (head.size() < headSize) return Need(headSize);
  return ReadDescriptors(head, fault);
}

TrsDecoder::Step TrsDecoder::CheckHeader(TrsFault& fault) const {
  const TDataStreamHeader& h = header_;
  // Checks run in field order, so the offset names the first bad header field. The descriptor end
  // is computed in 64 bits, where FieldCount * 36 cannot wrap.
  if (h.RecordCount < 0) return Faulted(fault, 0, "record count " + std::to_string(h.RecordCount) + " is negative");
  if (h.FieldCount < 1 || h.FieldCount > kMaxFieldCount) {
    return Faulted(fault, 4, "field count " + std::to_string(h.FieldCount) + " is not between 1 and " +
                                 std::to_string(kMaxFieldCount));
  }
  const uint64_t descriptorsEnd = kHeaderSize + static_cast<uint64_t>(h.FieldCount) * kDescriptorSize;
  if (h.StartPos < descriptorsEnd) {
    return Faulted(fault, 8, "first record at byte " + std::to_string(h.StartPos) + " lies inside the " +
                                 std::to_string(descriptorsEnd) + " bytes of header and descriptors");
  }
  if (h.EndPos < h.StartPos) {
    return Faulted(fault, 12, "end of the records at byte " + std::to_string(h.EndPos) +
                                  " lies before their start at byte " + std::to_string(h.StartPos));
  }
  if (h.Signature != kLogSignature && h.Signature != kAltSignature) {
    return Faulted(fault, 16, "signature " + std::to_string(h.Signature) + " is not that of a log file");
  }
  return Step::Done;
}

TrsDecoder::Step TrsDecoder::ReadDescriptors(std::string_view head, TrsFault& fault) {
  fields_.clear();
  // roles_ is sized first, so that MapField can look back over the roles of earlier fields.
  roles_.assign(static_cast<size_t>(header_.FieldCount), kNoRole);
  for (size_t i = 0; i < roles_.size(); ++i) {
    const size_t at = kHeaderSize + i * kDescriptorSize;
    const uint8_t* d = Bytes(head) + at;
    // The length is checked before the name is copied, so it can never reach past the 32-byte name
    // buffer.
    if (d[0] < 1 || d[0] > kMaxNameLength) {
      return Faulted(fault, at, "field name length " + std::to_string(d[0]) + " is not between 1 and 32");
    }
    fields_.push_back({std::string(reinterpret_cast<const char*>(d + 1), d[0]), d[33],
                       static_cast<uint16_t>(d[34] | d[35] << 8)});
    if (!MapField(i, at, fault)) return Step::Fault;
  }
  for (int32_t role = 0; role < kLogFieldCount; ++role) {
    bool found = false;
    for (int8_t r : roles_) found = found || r == role;
    if (!found) return Faulted(fault, kHeaderSize, "no field " + Quoted(kLogFields[role].name) + ": not a statement log");
  }
  // One presence bit per field, rounded up: six fields need 1 byte, nine would need 2.
  presenceBytes_ = (roles_.size() + 7) / 8;
  position_ = header_.StartPos;
  count_ = 0;
  return Step::Done;
}

// Compares the name without regard to case with the six log names. A name that matches none keeps
// kNoRole and is accepted. A role claimed twice, or a type or fixed size that differs from the
// log's, is a fault. The declared size of a length-prefixed type is ignored, because each of its
// values carries its own length.
bool TrsDecoder::MapField(size_t index, uint64_t at, TrsFault& fault) {
  const TrsField& field = fields_[index];
  for (int8_t role = 0; role < kLogFieldCount; ++role) {
    const LogField& want = kLogFields[role];
    if (!SameTextWin1251(field.Name, want.name)) continue;
    for (size_t j = 0; j < index; ++j) {
      if (roles_[j] == role) {
        Faulted(fault, at, "field " + Quoted(want.name) + " appears twice");
        return false;
      }
    }
    const bool sizeMatters = !IsLengthPrefixed(want.type);
    if (field.Type != want.type || (sizeMatters && field.Size != want.size)) {
      Faulted(fault, at + 33, "field " + Quoted(want.name) + " has type " + std::to_string(field.Type) + " and size " +
                                  std::to_string(field.Size) + "; a log file has type " + std::to_string(want.type) +
                                  (sizeMatters ? " and size " + std::to_string(want.size) : std::string()));
      return false;
    }
    roles_[index] = role;
    return true;
  }
  return true;
}

// The layout fields must stay equal, and EndPos and RecordCount may only grow. If CheckHeader
// rejects the new values, header_ is restored, so reading goes on against the last header that
// passed.
TrsDecoder::Step TrsDecoder::Refresh(const uint8_t* headerBytes, TrsFault& fault) {
  const TDataStreamHeader h = DecodeHeader(headerBytes);
  if (h.FieldCount != header_.FieldCount || h.StartPos != header_.StartPos || h.Signature != header_.Signature) {
    return Faulted(fault, 4, "the header's layout changed while the file was read");
  }
  if (h.EndPos < header_.EndPos || h.RecordCount < header_.RecordCount) {
    return Faulted(fault, 12, "the content shrank from " + std::to_string(header_.EndPos) + " to " +
                                  std::to_string(h.EndPos) + " bytes while the file was read");
  }
  const TDataStreamHeader before = header_;
  header_ = h;
  if (const Step s = CheckHeader(fault); s != Step::Done) {
    header_ = before;
    return s;
  }
  return Step::Done;
}

TrsDecoder::Step TrsDecoder::ReadRecord(std::string_view bytes, TrsRecord& record, TrsFault& fault) {
  const uint64_t at = position_;
  const uint64_t end = header_.EndPos;
  // Tested before any bytes are looked at, so content that outruns the count stops at the first
  // extra record.
  if (count_ >= header_.RecordCount) {
    return Faulted(fault, at, "more records than the " + std::to_string(header_.RecordCount) + " the header counts");
  }
  // Each range is tested against EndPos before any NeedMore, so a damaged length faults instead of
  // asking for bytes past the content.
  auto fits = [&](size_t pos, uint64_t n) { return at + pos + n <= end; };
  if (!fits(0, presenceBytes_)) {
    return Faulted(fault, at, "record runs past the end of the records at byte " + std::to_string(end));
  }
  if (bytes.size() < presenceBytes_) return Need(presenceBytes_);
  const uint8_t* p = Bytes(bytes);
  record = TrsRecord{};
  record.Offset = at;
  size_t pos = presenceBytes_;
  for (size_t i = 0; i < fields_.size(); ++i) {
    // Bit i % 8 of byte i / 8 marks field i present. An absent field takes no bytes, and its value
    // stays at the default set above.
    if (!(p[i / 8] >> (i % 8) & 1)) continue;
    uint64_t size = fields_[i].Size;
    size_t valueAt = pos;
    if (IsLengthPrefixed(fields_[i].Type)) {
      if (!fits(pos, 4)) return Faulted(fault, at + pos, "length runs past the end of the records at byte " + std::to_string(end));
      // Needed counts from the start of bytes, that is from Position(). position_ and count_
      // change only on Done, so after NeedMore the same record is decoded again from a longer
      // range.
      if (bytes.size() < pos + 4) return Need(pos + 4);
      const auto length = static_cast<int32_t>(Get32(p + pos));
      if (length < 0) return Faulted(fault, at + pos, "length " + std::to_string(length) + " is negative");
      size = static_cast<uint64_t>(length);
      valueAt = pos + 4;
    }
    if (!fits(valueAt, size)) {
      return Faulted(fault, at + valueAt, "value of " + std::to_string(size) +
                                              " bytes runs past the end of the records at byte " + std::to_string(end));
    }
    if (bytes.size() < valueAt + size) return Need(valueAt + static_cast<size_t>(size));
    const uint8_t* v = p + valueAt;
    // MapField has already checked the types and sizes, so Time and Thread always have 8 bytes
    // here and the integers 4. Fields without a role only advance pos.
    switch (roles_[i]) {
      case kTime: record.Time = std::bit_cast<double>(Get64(v)); break;
      case kThread: record.Thread = static_cast<int64_t>(Get64(v)); break;
      case kUserID: record.UserID = static_cast<int32_t>(Get32(v)); break;
      case kFlags: record.Flags = static_cast<int32_t>(Get32(v)); break;
      case kElapsed: record.Elapsed = static_cast<int32_t>(Get32(v)); break;
      case kQuery: record.Query = bytes.substr(valueAt, static_cast<size_t>(size)); break;
      default: break;
    }
    pos = valueAt + static_cast<size_t>(size);
  }
  // Example: the six log fields with a 10-byte text advance the position by 1 + 8 + 8 + 4 + 4 + 4
  // + 4 + 10 = 43 bytes.
  position_ += pos;
  ++count_;
  return Step::Done;
}

TrsDecoder::Step TrsDecoder::CheckEnd(TrsFault& fault) const {
  // Only the short case can reach this point, since ReadRecord already rejects extra records.
  if (count_ == header_.RecordCount) return Step::Done;
  return Faulted(fault, position_, "the header counts " + std::to_string(header_.RecordCount) +
                                       " records, the content holds " + std::to_string(count_));
}

}  // namespace velkor::trs
