// The FoxPro table format: the 32-byte header, the field descriptors and
// their terminator, record layout and the value kinds of the codec.
//
// Layout (little-endian numbers):
//   0  version: 0x03 no memo, 0xF5 FoxPro 2 with a memo file, 0x30-0x32
//      later FoxPro (a 263-byte back link follows the terminator)
//   1  date of the last update: year - 1900, month, day
//   4  record count (uint32)       8  header length (uint16)
//   10 record length (uint16, the deleted flag included)
//   28 table flags                 29 code page (0xC9: Windows-1251)
//   32 field descriptors, 32 bytes each: name (11 bytes, zero-padded),
//      type, offset in the record (uint32), length, decimals, flags
//   then 0x0D; records start at the header length, each with a flag byte
//   (' ' live, '*' deleted); 0x1A follows the last record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::dac::dbf {

constexpr uint8_t kVersionNoMemo = 0x03;
constexpr uint8_t kVersionFoxPro2Memo = 0xF5;
constexpr uint8_t kCodePageWin1251 = 0xC9;
constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;
constexpr char kEndMarker = 0x1A;
constexpr char kLive = ' ';
constexpr char kDeleted = '*';
constexpr size_t kMaxNameLength = 10;

struct DbfField {
  std::string name;   // Windows-1251, as stored (FoxPro stores upper case)
  char type = 'C';    // C N F L D M, and read also I B T Y G P W Q V
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint8_t flags = 0;  // later FoxPro: 0x01 system (hidden), 0x04 binary
  uint32_t offset = 0;  // in the record, after the flag byte (offset >= 1)

  // Memo kinds keep a block number in the record.
  bool IsMemo() const;
  // Hidden from users (the null-flags field of later FoxPro).
  bool IsSystem() const { return (flags & 0x01) != 0; }
};

struct DbfHeader {
  uint8_t version = kVersionNoMemo;
  int32_t year = 0, month = 0, day = 0;  // last update
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t tableFlags = 0;
  uint8_t codePage = kCodePageWin1251;
  std::vector<DbfField> fields;  // every field, system fields included

  bool HasMemo() const;
  // Later FoxPro: 4-byte binary memo numbers, B as a double.
  bool IsVisualFormat() const { return version == 0x30 || version == 0x31 || version == 0x32; }
};

// Reads the header of a table file: bytes holds at least the first
// min(fileSize, headerLength) bytes. Raises Error naming the file and the
// offset of whatever is wrong.
DbfHeader ParseHeader(std::string_view bytes, uint64_t fileSize, const std::string& fileName);
// The header length a table with fields needs, from the first byte (as
// the header says) when bytes holds the first 12 bytes or more.
size_t HeaderLengthOf(std::string_view bytes);

// Lays out fields (offsets, record and header length, version) for a new
// table; raises Error for a bad name, type or size.
DbfHeader NewHeader(std::vector<DbfField> fields);
// The header bytes (descriptors and terminator included).
std::string BuildHeader(const DbfHeader& header);
// Bytes 1-7: update date and record count.
std::string BuildHeaderStamp(int32_t year, int32_t month, int32_t day, uint32_t recordCount);

inline uint32_t ReadLE32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{u[0]} | uint32_t{u[1]} << 8 | uint32_t{u[2]} << 16 | uint32_t{u[3]} << 24;
}
inline uint16_t ReadLE16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | u[1] << 8);
}
inline uint32_t ReadBE32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | uint32_t{u[3]};
}
void WriteLE32(char* p, uint32_t v);
void WriteLE16(char* p, uint16_t v);
void WriteBE32(char* p, uint32_t v);
void WriteBE16(char* p, uint16_t v);

}  // namespace velkor::dac::dbf
