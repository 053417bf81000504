/*
 * Decodes and encodes single fields of a DBF record in place, at the offset each field description
 * gives within a record that starts with its flag byte. Text-stored kinds (character, numeric,
 * logical, date) are read by trimming padding and parsing digits, and content that does not parse
 * reads as a null value. Binary kinds (integer, double, currency, date-time) are read and written
 * as little-endian words. Encoding raises Error through DoesNotFit, naming the field and its type
 * spec, when a value has a kind the field cannot take or does not fit it. Memo fields hold only a
 * block number, handled by the separate memo block pair.
 */
#include "dac/dbf/codec/DbfValue.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "util/DayNumber.h"
#include "util/Error.h"

namespace velkor::dac::dbf {

namespace {

constexpr int64_t kJulianDayOfDayZero = 2415019;  // 30 December 1899

// Drops both blanks and NULs from each end, since writers pad fields with either. A field of
// nothing but padding gives an empty view, because b reaches n and n - b is 0.
std::string_view Trimmed(const char* p, size_t n) {
  size_t b = 0;
  while (b < n && (p[b] == ' ' || p[b] == '\0')) ++b;
  while (n > b && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return {p + b, n - b};
}

// month must be 1 to 12, since it indexes kDays directly. Example: 1900 is divisible by 100 but
// not by 400, so its February has 28 days, while 2000 has 29.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// from_chars refuses a leading '+', so it is skipped here. A lone "+" or empty text fails through
// b != e. Text with anything left over ("12a", "1 2") fails through r.ptr == e, and values outside
// int64 fail through ec.
bool ParseInteger(std::string_view s, int64_t& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && b != e;
}

// The fixed format stops at an exponent, so "1e5" leaves "e5" unread and fails the end check. The
// isfinite test refuses "inf" and "nan", which from_chars accepts in any format. The comma copy
// holds no comma, so the recursion goes only one level deep.
bool ParseFloat(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.find(',') != std::string_view::npos) {  // some writers use a decimal comma
    std::string dotted(s);
    for (char& c : dotted) {
      if (c == ',') c = '.';
    }
    return ParseFloat(dotted, out);
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(out);
}

// Example: "  -42" in N(5,0) becomes Integer -42. "12.50" in N(5,2), or "3.7" in a field with no
// decimals, becomes Float. Text that does not parse reads as null instead of raising.
DbfValue DecodeNumber(const DbfField& f, const char* p) {
  const std::string_view s = Trimmed(p, f.length);
  if (s.empty() || s[0] == '*') return {};  // blank, or the overflow stars of some writers
  int64_t i;
  if (f.decimals == 0 && ParseInteger(s, i)) return DbfValue::OfInteger(i);
  double d;
  if (ParseFloat(s, d)) return DbfValue::OfFloat(d);
  return {};
}

// Reads from byte 7 down to byte 0, so byte 0 ends up as the lowest byte. Bytes 01 00 00 00 00 00
// 00 00 give 1.
int64_t LE64(const char* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(p[k]);
  return static_cast<int64_t>(v);
}

void PutLE64(char* p, uint64_t v) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<char>(v >> (8 * k));
}

// Only the first 60 characters of the value are quoted. The spec reads like "N(10,2)", and the
// closing parenthesis comes from the message text after it.
[[noreturn]] void DoesNotFit(const DbfField& f, const std::string& value, const char* why) {
  std::string spec = std::string(1, f.type) + "(" + std::to_string(f.length);
  if (f.decimals) spec += "," + std::to_string(f.decimals);
  throw Error("value '" + value.substr(0, 60) + "' cannot be stored in DBF field " + f.name + " " + spec + "): " + why);
}

// Text for error messages only: dates show as day numbers, not calendar dates. Kinds without a
// case of their own (Null, Unchanged) print their view, which is empty for them.
std::string Describe(const DbfValue& v) {
  switch (v.kind) {
    case DbfValue::Integer: case DbfValue::Logical: case DbfValue::Date: return std::to_string(v.i);
    case DbfValue::Float: return std::to_string(v.f);
    case DbfValue::DateTime: return std::to_string(v.i) + "+" + std::to_string(v.ms) + "ms";
    default: return std::string(v.s);
  }
}

// Right-aligns with blanks on the left. Example: "42" in N(5,0) becomes "   42". Text wider than
// the field raises instead of being cut.
void PutRight(const DbfField& f, std::string_view text, char* out, const DbfValue& v) {
  if (text.size() > f.length) DoesNotFit(f, Describe(v), "too wide");
  std::memset(out, ' ', f.length - text.size());
  std::memcpy(out + (f.length - text.size()), text.data(), text.size());
}

// When to_chars runs out of room in buf, it is reported as "too wide". Fixed output with
// f.decimals digits rounds: Float 3.14159 in N(6,2) gives "3.14", stored as "  3.14". Integral
// text going into a field with no decimals is encoded again as an Integer, so its digits are
// copied exactly.
void EncodeNumber(const DbfField& f, const DbfValue& v, char* out) {
  char buf[400];
  std::to_chars_result r{};
  if (v.kind == DbfValue::Integer && f.decimals == 0) {
    r = std::to_chars(buf, buf + sizeof buf, v.i);
  } else {
    double d = v.kind == DbfValue::Integer ? static_cast<double>(v.i) : v.f;
    if (v.kind == DbfValue::Text) {
      int64_t i;
      if (f.decimals == 0 && ParseInteger(Trimmed(v.s.data(), v.s.size()), i)) {
        return EncodeNumber(f, DbfValue::OfInteger(i), out);
      }
      if (!ParseFloat(Trimmed(v.s.data(), v.s.size()), d)) DoesNotFit(f, std::string(v.s), "not a number");
    } else if (v.kind != DbfValue::Float && v.kind != DbfValue::Integer && v.kind != DbfValue::Logical) {
      DoesNotFit(f, Describe(v), "not a number");
    }
    // A Logical keeps its 0 or 1 in i and leaves f at 0, so d must be taken from i.
    if (v.kind == DbfValue::Logical) d = static_cast<double>(v.i);
    if (!std::isfinite(d)) DoesNotFit(f, Describe(v), "not a finite number");
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, f.decimals);
  }
  if (r.ec != std::errc()) DoesNotFit(f, Describe(v), "too wide");
  PutRight(f, std::string_view(buf, static_cast<size_t>(r.ptr - buf)), out, v);
}

// A DateTime is accepted too, and its time of day is dropped. The range check comes before
// CivilDateOf, so the year has at most four digits. Each part is zero-padded, so a year below 1000
// gets leading zeros.
void EncodeDate(const DbfField& f, const DbfValue& v, char* out) {
  if (v.kind != DbfValue::Date && v.kind != DbfValue::DateTime) DoesNotFit(f, Describe(v), "not a date");
  if (!IsValidDayNumber(v.i)) DoesNotFit(f, Describe(v), "outside the years 1 to 9999");
  const CivilDate c = CivilDateOf(static_cast<int32_t>(v.i));
  char buf[9];
  const int y = c.year, m = c.month, d = c.day;
  const int digits[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
  for (int k = 0; k < 8; ++k) buf[k] = static_cast<char>('0' + digits[k]);
  std::memcpy(out, buf, 8);
}

// Integers and floats become their text (floats in shortest round-trip form) before the length
// check. The text is left-aligned with trailing blanks, which DecodeField trims off again.
void EncodeText(const DbfField& f, const DbfValue& v, char* out) {
  std::string text;
  std::string_view s = v.s;
  if (v.kind == DbfValue::Integer) s = text = std::to_string(v.i);
  else if (v.kind == DbfValue::Float) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v.f);
    s = text.assign(buf, r.ptr);
  } else if (v.kind != DbfValue::Text && v.kind != DbfValue::Bytes) {
    DoesNotFit(f, Describe(v), "not a text");
  }
  if (s.size() > f.length) DoesNotFit(f, std::string(s), "longer than the field");
  if (!s.empty()) std::memcpy(out, s.data(), s.size());  // an empty view may hold no pointer
  std::memset(out + s.size(), ' ', f.length - s.size());
}

}  // namespace

// p must have 8 readable bytes. A blank date fails at its first character. An impossible calendar
// day such as "19000229" fails the DaysInMonth check instead of rolling over into the next month.
bool ParseDateDigits(const char* p, int64_t& day) {
  int v[8];
  for (int k = 0; k < 8; ++k) {
    if (p[k] < '0' || p[k] > '9') return false;
    v[k] = p[k] - '0';
  }
  const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  const int m = v[4] * 10 + v[5];
  const int d = v[6] * 10 + v[7];
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;  // 31 February and the like
  day = DayNumberOf(y, m, d);
  return true;
}

// The Text and Bytes values returned point into rec, so they stay valid only as long as the
// record's bytes do. Character fields lose only trailing padding; leading blanks are kept.
DbfValue DecodeField(const DbfField& f, const char* rec) {
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'C': case 'V': {
      size_t n = f.length;
      while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
      return DbfValue::OfText({p, n});
    }
    case 'N': case 'F':
      return DecodeNumber(f, p);
    case 'L':
      switch (*p) {
        // Any other byte, such as a blank or '?', reads as null.
        case 'T': case 't': case 'Y': case 'y': return DbfValue::OfLogical(true);
        case 'F': case 'f': case 'N': case 'n': return DbfValue::OfLogical(false);
        default: return {};
      }
    case 'D': {
      int64_t day;
      if (f.length == 8 && ParseDateDigits(p, day)) return DbfValue::OfDate(day);
      return {};
    }
    case 'I':
      // The cast makes the stored word signed, so 0xFFFFFFFF reads as -1.
      return DbfValue::OfInteger(static_cast<int32_t>(ReadLE32(p)));
    case 'B': {
      double d;
      const int64_t bits = LE64(p);
      std::memcpy(&d, &bits, 8);
      return DbfValue::OfFloat(d);
    }
    case 'Y':
      // Currency is an integer scaled by 10000: a stored 12345 reads as 1.2345.
      return DbfValue::OfFloat(static_cast<double>(LE64(p)) / 10000.0);
    case 'T': {
      // The first word is a Julian day number and the second is milliseconds since midnight. A
      // zeroed field (julian 0), a time of a full day or more, or a day outside the valid range
      // reads as null.
      const uint32_t julian = ReadLE32(p);
      const uint32_t ms = ReadLE32(p + 4);
      const int64_t day = static_cast<int64_t>(julian) - kJulianDayOfDayZero;
      if (julian == 0 || ms >= 86400000u || !IsValidDayNumber(day)) return {};
      return DbfValue::OfDateTime(day, static_cast<int32_t>(ms));
    }
    default:
      // Kinds not handled above come back as the field's raw bytes at full length.
      return DbfValue::OfBytes({p, f.length});
  }
}

// Four-byte memo fields hold the block number in binary. Wider ones hold it as decimal digits
// padded with blanks, so "     12" gives 12, a blank field gives 0 with bad false, and "12x" gives
// 0 with bad true.
uint32_t DecodeMemoBlock(const DbfField& f, const char* rec, bool& bad) {
  const char* p = rec + f.offset;
  bad = false;
  if (f.length == 4) return ReadLE32(p);
  const std::string_view s = Trimmed(p, f.length);
  uint32_t block = 0;
  if (s.empty()) return 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), block);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    bad = true;
    return 0;
  }
  return block;
}

// For block 37 in a 10-byte field this writes eight blanks and then "37". Block 0 leaves the field
// blank, which DecodeMemoBlock reads back as 0.
void EncodeMemoBlock(const DbfField& f, uint32_t block, char* rec) {
  char* p = rec + f.offset;
  if (f.length == 4) return WriteLE32(p, block);
  std::memset(p, ' ', f.length);
  if (block == 0) return;
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, block);
  const size_t n = static_cast<size_t>(r.ptr - buf);
  if (n > f.length) throw Error("memo block " + std::to_string(block) + " does not fit DBF field " + f.name);
  std::memcpy(p + f.length - n, buf, n);
}

// Null writes each kind's empty form: blanks for kinds stored as text, zero bytes for binary
// kinds.
void EncodeField(const DbfField& f, const DbfValue& v, char* rec) {
  char* p = rec + f.offset;
  const bool null = v.kind == DbfValue::Null;
  switch (f.type) {
    case 'C': case 'V':
      if (null) return std::memset(p, ' ', f.length), void();
      return EncodeText(f, v, p);
    case 'N': case 'F':
      if (null) return std::memset(p, ' ', f.length), void();
      return EncodeNumber(f, v, p);
    case 'L':
      if (null) *p = ' ';
      else if (v.kind == DbfValue::Logical || v.kind == DbfValue::Integer) *p = v.i ? 'T' : 'F';
      else DoesNotFit(f, Describe(v), "not a logical value");
      return;
    case 'D':
      if (null) return std::memset(p, ' ', 8), void();
      return EncodeDate(f, v, p);
    case 'I': {
      if (null) return std::memset(p, 0, 4), void();
      // Values outside int32 are refused here; the cast below would otherwise wrap them.
      if (v.kind != DbfValue::Integer || v.i < INT32_MIN || v.i > INT32_MAX) DoesNotFit(f, Describe(v), "not a 32-bit integer");
      return WriteLE32(p, static_cast<uint32_t>(v.i));
    }
    case 'B': case 'Y': {
      if (null) return std::memset(p, 0, 8), void();
      double d = v.kind == DbfValue::Integer ? static_cast<double>(v.i) : v.f;
      if (v.kind != DbfValue::Integer && v.kind != DbfValue::Float) DoesNotFit(f, Describe(v), "not a number");
      // Rounds to the nearest ten-thousandth: 1.23456 gives round(12345.6) = 12346. The bound is
      // written as !(x < limit) so that NaN, for which every comparison is false, is refused as
      // well.
      if (f.type == 'Y') {
        d = std::round(d * 10000.0);
        if (!(std::fabs(d) < 9.2e18)) DoesNotFit(f, Describe(v), "out of range");
        return PutLE64(p, static_cast<uint64_t>(static_cast<int64_t>(d)));
      }
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      return PutLE64(p, bits);
    }
    case 'T': {
      if (null) return std::memset(p, 0, 8), void();
      if (v.kind != DbfValue::Date && v.kind != DbfValue::DateTime) DoesNotFit(f, Describe(v), "not a date-time");
      // Turns the day number back into a Julian day, so day 1 is stored as 2415020. A Date gets 0
      // milliseconds.
      WriteLE32(p, static_cast<uint32_t>(v.i + kJulianDayOfDayZero));
      return WriteLE32(p + 4, v.kind == DbfValue::DateTime ? static_cast<uint32_t>(v.ms) : 0);
    }
    default:
      if (null) return std::memset(p, ' ', f.length), void();
      if (v.kind != DbfValue::Bytes && v.kind != DbfValue::Text) DoesNotFit(f, Describe(v), "raw bytes expected");
      // Unknown kinds take raw bytes only when they have exactly the field's length, so the stored
      // bytes are replaced as a whole.
      if (v.s.size() != f.length) DoesNotFit(f, std::string(v.s), "raw bytes of the field's length expected");
      std::memcpy(p, v.s.data(), f.length);
  }
}

}  // namespace velkor::dac::dbf
