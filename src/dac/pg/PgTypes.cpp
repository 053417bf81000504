/*
 * Translates between PostgreSQL's wire forms and the layer's values. DescribeColumns maps each
 * result column's type OID and modifier to a field kind and a Decoder, which DecodeOtherValue
 * applies to the text values that DecodeValue does not finish inline. PgParams::Bind encodes each
 * parameter into its own storage string: binary with an explicit type OID for numbers, dates,
 * booleans and bytes, and as text of type 0 for everything else. It then points the arrays libpq
 * reads at those strings.
 */
#include "dac/pg/PgTypes.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dac/ClientText.h"
#include "dac/IsoDateTime.h"
#include "util/DayNumber.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::pg {

namespace {

// Type OIDs of the built-in types (pg_type.dat).
enum : Oid {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestampTz = 1184, kTimeTz = 1266, kNumeric = 1700, kUuid = 2950
};

constexpr int64_t kPgEpochDay = 36526;  // 2000-01-01 as a day number
constexpr int64_t kMicrosPerDay = 86400000000;

PgColumn Describe(Oid type, int typmod) {
  PgColumn c;
  ColumnInfo& i = c.info;
  switch (type) {
    case kInt2: i.type = ftSmallint; c.decoder = Decoder::Integer; break;
    case kInt4: i.type = ftInteger; c.decoder = Decoder::Integer; break;
    case kInt8: case kOid: i.type = ftLargeint; c.decoder = Decoder::Integer; break;
    case kFloat4: case kFloat8: i.type = ftFloat; i.precision = 15; c.decoder = Decoder::Float; break;
    case kNumeric:
      i.type = ftFMTBcd;
      // The numeric modifier is the precision shifted left 16 plus the scale, plus 4:
      // numeric(10,2) gives 655366, and 655362 >> 16 is 10; an unconstrained numeric has -1 and
      // size 0.
      i.size = typmod >= 4 ? ((typmod - 4) >> 16) & 0xFFFF : 0;
      c.decoder = Decoder::Numeric;
      break;
    case kBool: i.type = ftBoolean; c.decoder = Decoder::Boolean; break;
    case kBpchar: case kVarchar:
      // varchar(20) has modifier 24, so it is a string of size 20; without a length the modifier
      // is -1 and the column becomes a memo.
      i.type = typmod >= 4 ? ftString : ftMemo;
      i.size = typmod >= 4 ? typmod - 4 : 0;
      c.decoder = type == kBpchar ? Decoder::FixedText : Decoder::Text;
      break;
    case kName: i.type = ftString; i.size = 63; break;
    case kChar: i.type = ftString; i.size = 1; break;
    case kDate: i.type = ftDate; c.decoder = Decoder::DateTime; break;
    case kTime: case kTimeTz: i.type = ftTime; c.decoder = Decoder::DateTime; break;
    case kTimestamp: case kTimestampTz: i.type = ftDateTime; c.decoder = Decoder::DateTime; break;
    case kBytea: i.type = ftBlob; c.decoder = Decoder::Bytea; break;
    case kUuid: i.type = ftGuid; i.size = 38; c.decoder = Decoder::Uuid; break;
    default: i.type = ftMemo; break;  // text, json, jsonb, xml and every other type, as their text
  }
  return c;
}

Value TextValue(std::string_view s, bool utf8, std::string& scratch) {
  return {Value::Text, 0, 0, ClientText(utf8).ToHost(s, scratch)};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Value ByteaValue(const char* p, int n, std::string& scratch) {
  // Hex format is \x followed by two digits per byte: \x0aff has length 6 and gives 2 bytes.
  if (n >= 2 && p[0] == '\\' && p[1] == 'x') {
    scratch.resize(static_cast<size_t>(n - 2) / 2);
    for (size_t k = 0; k < scratch.size(); ++k) {
      scratch[k] = static_cast<char>(HexDigit(p[2 + 2 * k]) << 4 | HexDigit(p[3 + 2 * k]));
    }
  } else {  // the escape format of older servers
    size_t len = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &len);
    scratch.assign(reinterpret_cast<const char*>(raw), raw ? len : 0);
    PQfreemem(raw);
  }
  return {Value::Bytes, 0, 0, scratch};
}

template <class T>
void PutBigEndian(std::string& out, T value) {
  uint64_t v;
  // Eight-byte values, int64 and double alike, are copied bit for bit; narrower ones widen through
  // their unsigned type, so a negative keeps only its own width: int16 -1 becomes FF FF.
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&v, &value, 8);
  } else {
    v = static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  }
  out.resize(sizeof(T));
  // Bytes go most significant first, as libpq's binary format expects.
  for (size_t k = 0; k < sizeof(T); ++k) out[k] = static_cast<char>(v >> (8 * (sizeof(T) - 1 - k)));
}

}  // namespace

std::vector<PgColumn> DescribeColumns(const PGresult* result, bool utf8) {
  const int n = PQnfields(result);
  std::vector<PgColumn> columns;
  columns.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    PgColumn c = Describe(PQftype(result, k), PQfmod(result, k));
    const char* name = PQfname(result, k);
    // Names are converted to Windows-1251 when the session speaks UTF-8.
    c.info.name = utf8 ? Utf8ToWin1251(name) : std::string(name);
    columns.push_back(std::move(c));
  }
  return columns;
}

Value DecodeOtherValue(Decoder decoder, const char* text, int length, bool utf8, std::string& scratch) {
  switch (decoder) {
    // Text that from_chars rejected or did not fully consume falls through and is returned as
    // text.
    case Decoder::Integer: case Decoder::Float:  // not a number after all (DecodeValue tried)
      break;
    case Decoder::Numeric:
      return {Value::Decimal, 0, 0, {text, static_cast<size_t>(length)}};
    case Decoder::Boolean:
      // Boolean text is t or f, so only the first byte is checked.
      return {Value::Boolean, text[0] == 't', 0, {}};
    case Decoder::FixedText:
      while (length > 0 && text[length - 1] == ' ') --length;
      break;
    case Decoder::Bytea:
      return ByteaValue(text, length, scratch);
    case Decoder::DateTime:
      if (auto v = ParseIsoDateTime({text, static_cast<size_t>(length)})) return {Value::DateTime, 0, *v, {}};
      break;  // infinity and the like stay text
    case Decoder::Uuid: {
      // The loop stops after 38 copied bytes, leaving room for the closing brace: a 36-character
      // UUID becomes 38 characters, matching the column size.
      char braced[40];  // "{" + 36 characters + "}"
      size_t n = 0;
      braced[n++] = '{';
      for (int k = 0; k < length && n < sizeof braced - 1; ++k) {
        braced[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
      }
      braced[n++] = '}';
      scratch.assign(braced, n);
      return {Value::Text, 0, 0, scratch};
    }
    case Decoder::Text:
      break;
  }
  return TextValue({text, static_cast<size_t>(length)}, utf8, scratch);
}

namespace {

// The day and the microseconds of the day of a date-time parameter.
void SplitParamDateTime(const Param& p, int64_t& day, int64_t& micros) {
  // A null parameter leaves day and micros at 0; its value pointer is set to null later anyway.
  if (p.IsNull()) return;
  if (!SplitDateTime(p.AsDateTime(), kMicrosPerDay, day, micros)) {
    throw Error("parameter '" + p.Name() + "': the date-time " + std::to_string(p.AsDateTime()) +
                " lies outside the years 1 to 9999");
  }
}

}  // namespace

void PgParams::Bind(const std::vector<const Param*>& params, bool utf8) {
  const size_t n = params.size();
  types_.resize(n);
  values_.resize(n);
  lengths_.resize(n);
  formats_.resize(n);
  storage_.resize(n);
  // Set raises inferred_ for any text parameter, so it starts false on each bind.
  inferred_ = false;
  for (size_t k = 0; k < n; ++k) Set(k, *params[k], utf8);
}

void PgParams::Set(size_t k, const Param& p, bool utf8) {
  Oid type = 0;
  bool binary = true;
  std::string& out = storage_[k];
  int64_t day = 0;
  int64_t micros = 0;
  switch (p.DataType()) {
    case ftSmallint:
      type = kInt2;
      PutBigEndian(out, static_cast<int16_t>(p.AsLargeInt()));
      break;
    case ftInteger: case ftAutoInc: case ftWord:
      type = kInt4;
      PutBigEndian(out, static_cast<int32_t>(p.AsLargeInt()));
      break;
    case ftLargeint:
      type = kInt8;
      PutBigEndian(out, p.AsLargeInt());
      break;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
      type = kFloat8;
      PutBigEndian(out, p.AsFloat());
      break;
    case ftBoolean:
      type = kBool;
      out.assign(1, p.AsLargeInt() != 0 ? '\1' : '\0');
      break;
    case ftDate:
      type = kDate;
      SplitParamDateTime(p, day, micros);
      // A binary date is an int32 count of days from 2000-01-01.
      PutBigEndian(out, static_cast<int32_t>(day - kPgEpochDay));
      break;
    case ftTime:
      type = kTime;
      SplitParamDateTime(p, day, micros);
      // A binary time is int64 microseconds since midnight, so the day part is dropped.
      PutBigEndian(out, micros);
      break;
    case ftDateTime: case ftTimeStamp:
      type = kTimestamp;
      SplitParamDateTime(p, day, micros);
      // Microseconds from 2000-01-01: one day after it, at midnight, gives 86400000000.
      PutBigEndian(out, (day - kPgEpochDay) * kMicrosPerDay + micros);
      break;
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob: case ftStream:
      type = kBytea;
      out = p.Bytes();
      break;
    default:  // texts: unknown type, the server infers it
      binary = false;
      // Pure ASCII is copied unchanged even on a UTF-8 session.
      if (utf8 && !IsAscii(p.Bytes())) {
        Win1251ToUtf8(p.Bytes(), out);
      } else {
        out.assign(p.Bytes());
      }
      break;
  }
  inferred_ = inferred_ || type == 0;
  types_[k] = type;
  // values_ points into storage_[k], which Bind has already sized, so the pointer stays valid
  // until the next Bind.
  values_[k] = p.IsNull() ? nullptr : out.c_str();
  lengths_[k] = static_cast<int>(out.size());
  // Format 1 is binary and 0 is text, as libpq's paramFormats takes them.
  formats_[k] = binary ? 1 : 0;
}

}  // namespace velkor::dac::pg
