/*
 * Parses and builds a table file's fixed header and its field descriptors. ParseHeader checks the
 * first bytes against the file size and walks the 32-byte descriptors until the terminator. It
 * gives each field its offset within the record, after the flag byte. NewHeader lays out a new
 * table's fields the same way: it upper-cases ASCII names, forces the lengths of fixed kinds and
 * picks the version by whether any field is a memo. BuildHeader turns such a header back into
 * bytes, and BuildHeaderStamp supplies the update date and record count for bytes 1-7. The byte
 * writers here serve the memo file as well.
 */
#include "dac/dbf/codec/DbfFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::dbf {

namespace {

// Version bytes of the table formats whose layout this codec reads.
constexpr std::array<uint8_t, 15> kKnownVersions = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43,
                                                    0x63, 0x83, 0x8B, 0x8E, 0xCB, 0xF5, 0xFB};

// Gives the low byte as two upper-case hex digits after "0x", for error messages; for example, 245
// gives "0xF5".
std::string Hex(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[(v >> 4) & 15] + digits[v & 15];
}

// Every parse error names the file and the byte offset where the problem lies; it never returns.
[[noreturn]] void Bad(const std::string& file, uint64_t offset, const std::string& what) {
  throw Error("DBF table '" + file + "': " + what + " (offset " + std::to_string(offset) + ")");
}

// Binary kinds of later FoxPro: their length is fixed.
int FixedLength(const DbfField& f) {
  // A result of 0 means the kind has no fixed length, so only nonzero results are checked. A B
  // field of length 8 must be 8, while a B field of any other length passes because it then holds
  // a memo number.
  switch (f.type) {
    case 'I': return 4;
    case 'T': case 'Y': return 8;
    case 'B': return f.length == 8 ? 8 : 0;  // 8: a double; otherwise a memo number
    default: return 0;
  }
}

// A name is 1 to kMaxNameLength characters: a letter first, then letters, digits or underscores.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Letters of the table's code page, Cyrillic ones too.
  auto letter = [](char c) {
    const auto b = static_cast<uint8_t>(c);
    // A byte counts as a letter when its Windows-1251 upper and lower forms differ, so digits, '_'
    // and punctuation fail this test.
    return UpperWin1251(b) != LowerWin1251(b);
  };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// FoxPro keeps names in upper case. Letters outside ASCII keep the case
// they were given: SQL matches them exactly, so a table made with a name
// answers to that name.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    // Only a-z change; bytes above 127 keep the case they were given.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// Checks one field of a table being created; NewHeader has already forced the lengths of L, D, M
// and G. Only FoxPro 2 kinds pass.
void CheckNewField(const DbfField& f) {
  const std::string what = "field '" + f.name + "' of type " + std::string(1, f.type);
  auto fail = [&](const std::string& why) { throw Error("cannot create DBF " + what + ": " + why); };
  if (!ValidName(f.name)) fail("a name has 1 to 10 letters, digits or '_', a letter first");
  switch (f.type) {
    case 'C':
      if (f.length < 1 || f.length > 254) fail("a character field holds 1 to 254 bytes");
      break;
    case 'N': case 'F':
      if (f.length < 1 || f.length > 20) fail("a numeric field is 1 to 20 characters wide");
      // With decimals, the width must also hold the point and one digit before it: a width of 8
      // allows at most 6 decimals, since 7 + 2 > 8.
      if (f.decimals > 0 && f.decimals + 2 > f.length) fail("the decimals leave no room for the point");
      break;
    case 'L': case 'D': case 'M': case 'G':
      break;
    default:
      fail("FoxPro 2 tables have fields of types C, N, F, L, D, M and G");
  }
}

}  // namespace

// A B field of length 8 holds a double; a B field of any other length holds a memo number, like M,
// G, P and W.
bool DbfField::IsMemo() const {
  return type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && length != 8);
}

bool DbfHeader::HasMemo() const {
  return std::any_of(fields.begin(), fields.end(), [](const DbfField& f) { return f.IsMemo(); });
}

void WriteLE32(char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(v >> (8 * k));
}
void WriteLE16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v);
  p[1] = static_cast<char>(v >> 8);
}
void WriteBE32(char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<char>(v >> (8 * (3 - k)));
}
void WriteBE16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v);
}

// Reads the uint16 at byte 8, or gives 0 when fewer than 12 bytes are available.
size_t HeaderLengthOf(std::string_view bytes) { return bytes.size() >= 12 ? ReadLE16(bytes.data() + 8) : 0; }

DbfHeader ParseHeader(std::string_view bytes, uint64_t fileSize, const std::string& file) {
  // Both the file and the bytes read must hold the 32-byte fixed part.
  if (fileSize < kHeaderSize || bytes.size() < kHeaderSize) {
    Bad(file, 0, "truncated header: " + std::to_string(fileSize) + " bytes, a table header needs 32");
  }
  const char* p = bytes.data();
  DbfHeader h;
  h.version = static_cast<uint8_t>(p[0]);
  if (std::find(kKnownVersions.begin(), kKnownVersions.end(), h.version) == kKnownVersions.end()) {
    Bad(file, 0, "not a DBF table: unknown version byte " + Hex(h.version));
  }
  // The year byte counts from 1900, so years range from 1900 to 2155.
  h.year = 1900 + static_cast<uint8_t>(p[1]);
  h.month = static_cast<uint8_t>(p[2]);
  h.day = static_cast<uint8_t>(p[3]);
  h.recordCount = ReadLE32(p + 4);
  h.headerLength = ReadLE16(p + 8);
  h.recordLength = ReadLE16(p + 10);
  h.tableFlags = static_cast<uint8_t>(p[28]);
  h.codePage = static_cast<uint8_t>(p[29]);
  // The header must hold at least the fixed part plus the terminator, which is 33 bytes.
  if (h.headerLength < kHeaderSize + 1) Bad(file, 8, "header length " + std::to_string(h.headerLength) + " is too small");
  if (h.headerLength > fileSize) {
    Bad(file, 8, "header length " + std::to_string(h.headerLength) + " runs past the end of the file (" +
                     std::to_string(fileSize) + " bytes)");
  }
  // The whole header must be in bytes; otherwise the descriptor walk below would read past them.
  if (bytes.size() < h.headerLength) Bad(file, bytes.size(), "truncated header");
  if (h.recordLength < 2) Bad(file, 10, "record length " + std::to_string(h.recordLength) + " is too small");

  size_t pos = kHeaderSize;
  // Byte 0 of each record is the deleted flag, so the first field starts at 1.
  uint32_t offset = 1;
  // The walk stops at the terminator, or at headerLength when the header has no terminator.
  while (pos < h.headerLength && p[pos] != kTerminator) {
    // Each descriptor must lie wholly inside the header.
    if (pos + kDescriptorSize > h.headerLength) {
      Bad(file, pos, "field descriptor runs past the header (length " + std::to_string(h.headerLength) + ")");
    }
    const char* d = p + pos;
    DbfField f;
    // The name takes at most 11 bytes and ends at the first zero byte.
    f.name.assign(d, strnlen(d, 11));
    f.type = d[11];
    f.length = static_cast<uint8_t>(d[16]);
    f.decimals = static_cast<uint8_t>(d[17]);
    f.flags = static_cast<uint8_t>(d[18]);
    // The offset stored in the descriptor is not read; offsets come from the running sum of
    // lengths.
    f.offset = offset;
    if (f.name.empty()) Bad(file, pos, "field descriptor without a name");
    if (f.length == 0) Bad(file, pos + 16, "field '" + f.name + "' has length 0");
    if (const int fixed = FixedLength(f); fixed && f.length != fixed) {
      Bad(file, pos + 16, "field '" + f.name + "' of type " + std::string(1, f.type) + " has length " +
                              std::to_string(f.length) + ", not " + std::to_string(fixed));
    }
    offset += f.length;
    h.fields.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  if (h.fields.empty()) Bad(file, kHeaderSize, "the table has no fields");
  // At this point offset is 1 plus the sum of field lengths. A record may be longer than that but
  // not shorter; fields of 10 and 8 bytes need 19.
  if (offset > h.recordLength) {
    Bad(file, 10, "the fields need " + std::to_string(offset) + " bytes per record, the header says " +
                      std::to_string(h.recordLength));
  }
  // Counts the whole records that fit after the header; headerLength <= fileSize was checked, so
  // the subtraction cannot wrap. A 1000-byte file with a 97-byte header and 30-byte records holds
  // 903 / 30 = 30 records.
  const uint64_t room = (fileSize - h.headerLength) / h.recordLength;
  if (h.recordCount > room) {
    Bad(file, 4, "record count " + std::to_string(h.recordCount) + " is larger than the file holds (" +
                     std::to_string(room) + " records of " + std::to_string(h.recordLength) + " bytes)");
  }
  return h;
}

// Works on its own copy of fields. It upper-cases names, forces fixed lengths, clears decimals
// outside N and F, and assigns offsets.
DbfHeader NewHeader(std::vector<DbfField> fields) {
  if (fields.empty()) throw Error("cannot create a DBF table without fields");
  if (fields.size() > 255) throw Error("cannot create a DBF table of more than 255 fields");
  DbfHeader h;
  uint32_t offset = 1;
  for (size_t k = 0; k < fields.size(); ++k) {
    DbfField& f = fields[k];
    f.name = Upper(f.name);
    if (f.type == 'L') f.length = 1;
    if (f.type == 'D') f.length = 8;
    if (f.type == 'M' || f.type == 'G') f.length = 10;
    if (f.type != 'N' && f.type != 'F') f.decimals = 0;
    CheckNewField(f);
    // Duplicates are compared after upper-casing, so 'id' and 'ID' collide.
    for (size_t j = 0; j < k; ++j) {
      if (fields[j].name == f.name) throw Error("cannot create a DBF table with two fields named '" + f.name + "'");
    }
    f.offset = offset;
    offset += f.length;
  }
  // The record length is stored in 16 bits.
  if (offset > 65535) throw Error("cannot create a DBF table: records of " + std::to_string(offset) + " bytes");
  h.fields = std::move(fields);
  h.version = h.HasMemo() ? kVersionFoxPro2Memo : kVersionNoMemo;
  h.recordLength = static_cast<uint16_t>(offset);
  // The header is 32 fixed bytes, 32 bytes per field and one terminator: three fields give 129.
  h.headerLength = static_cast<uint16_t>(kHeaderSize + kDescriptorSize * h.fields.size() + 1);
  return h;
}

std::string BuildHeaderStamp(int32_t year, int32_t month, int32_t day, uint32_t recordCount) {
  std::string s(7, '\0');
  // The year is clamped into the byte's range; month and day are stored as given.
  s[0] = static_cast<char>(std::clamp(year - 1900, 0, 255));
  s[1] = static_cast<char>(month);
  s[2] = static_cast<char>(day);
  // The count lands at header bytes 4-7 because the stamp is written from byte 1.
  WriteLE32(s.data() + 3, recordCount);
  return s;
}

std::string BuildHeader(const DbfHeader& h) {
  // The buffer starts zero-filled, so header bytes not set below stay zero.
  std::string b(h.headerLength, '\0');
  b[0] = static_cast<char>(h.version);
  const std::string stamp = BuildHeaderStamp(h.year, h.month, h.day, h.recordCount);
  std::memcpy(b.data() + 1, stamp.data(), stamp.size());
  WriteLE16(b.data() + 8, h.headerLength);
  WriteLE16(b.data() + 10, h.recordLength);
  b[28] = static_cast<char>(h.tableFlags);
  b[29] = static_cast<char>(h.codePage);
  size_t pos = kHeaderSize;
  for (const DbfField& f : h.fields) {
    char* d = b.data() + pos;
    // At most 10 name bytes are copied, so byte 10 stays zero and ends the name.
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = f.type;
    WriteLE32(d + 12, f.offset);
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    d[18] = static_cast<char>(f.flags);
    pos += kDescriptorSize;
  }
  // For a header laid out by NewHeader, this is its last byte.
  b[pos] = kTerminator;
  return b;
}

}  // namespace velkor::dac::dbf
