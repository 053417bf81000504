/*
 * Turns ODBC column descriptions into field kinds, decoders and fetch buffers, fetched cells into
 * Values, and parameters into bound ODBC parameters. DescribeColumn picks, for each SQL type, a C
 * type to fetch as, a buffer size and a Decoder; DecodeOtherValue later reads each cell's bytes by
 * that Decoder. OdbcParams::Add builds one Bound for each parameter, in order, and records its SQL
 * type in types_ for TypeKey. Bind then hands ODBC the address of each Bound's bytes or value, so
 * those buffers must stay where they are until the statement has run.
 */
#include "dac/odbc/OdbcTypes.h"

#include <algorithm>
#include <cctype>

#include "dac/IsoDateTime.h"
#include "util/DayNumber.h"
#include "util/Error.h"

namespace velkor::dac::odbc {

namespace {

// Types some drivers add to the standard ones (SQL Server's).
constexpr SQLSMALLINT kSqlSsVariant = -150;
constexpr SQLSMALLINT kSqlSsUdt = -151;
constexpr SQLSMALLINT kSqlSsXml = -152;
constexpr SQLSMALLINT kSqlSsTime2 = -154;
constexpr SQLSMALLINT kSqlSsTimestampOffset = -155;

// Parameters longer than this go as long data types.
constexpr size_t kLongParameter = 8000;

// Sets the four fetch fields; variable stays false unless Variable sets it, and callers may still
// adjust info.size or info.precision afterwards.
void Fixed(OdbcColumn& c, FieldType type, Decoder decoder, SQLSMALLINT cType, SQLLEN buffer) {
  c.info.type = type;
  c.decoder = decoder;
  c.cType = cType;
  c.buffer = buffer;
}

// A text or bytes column: size in characters (bytes), 0 when unknown.
void Variable(OdbcColumn& c, FieldType type, Decoder decoder, SQLSMALLINT cType, SQLULEN size, SQLULEN bytesEach) {
  // Only character fetches get the extra byte (a bool adds 1) for the terminating zero; binary
  // fetches have none.
  const bool text = cType == SQL_C_CHAR;
  // Unknown (0) or oversized declared sizes take kMaxBuffer. For example, VARCHAR(100) under UTF-8
  // gives 100 * 3 + 1 = 301 bytes, while 1000 UTF-8 characters give 3001, which the clamp below
  // cuts to 2048.
  const SQLULEN wanted = size == 0 || size > static_cast<SQLULEN>(kMaxBuffer) ? kMaxBuffer : size * bytesEach + text;
  // The lower bound of 16 is applied as well: CHAR(1) in a single-byte encoding asks for 2 bytes
  // and gets 16.
  Fixed(c, type, decoder, cType, std::clamp<SQLLEN>(static_cast<SQLLEN>(wanted), 16, kMaxBuffer));
  c.variable = true;
}

// A character column of declared size: a string field up to 8000
// characters, a memo beyond that or when the size is unknown.
void Character(OdbcColumn& c, SQLULEN size, Decoder decoder, bool utf8) {
  // Starts as a memo with a buffer sized for the declared length, then narrows to a string for
  // sizes from 1 to 8000. For example, size 9000 stays a memo with a 2048-byte buffer.
  Variable(c, ftMemo, decoder, SQL_C_CHAR, size, utf8 ? 3 : 1);
  if (size > 0 && size <= kLongParameter) {
    c.info.type = ftString;
    c.info.size = static_cast<int32_t>(size);
  }
}

// Braces the text and upper-cases it, so 36 characters of GUID text become the 38 characters that
// info.size declares.
std::string GuidText(std::string_view s) {
  std::string braced = "{";
  for (char ch : s) braced += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return braced + '}';
}

}  // namespace

OdbcColumn DescribeColumn(const ColumnDescription& d, bool utf8) {
  OdbcColumn c;
  c.info.name = ClientText(utf8).HostString(d.name);
  // A column counts as required only when the driver says SQL_NO_NULLS; SQL_NULLABLE_UNKNOWN
  // leaves it optional.
  c.info.required = d.nullable == SQL_NO_NULLS;
  switch (d.sqlType) {
    case SQL_BIT: Fixed(c, ftBoolean, Decoder::Boolean, SQL_C_BIT, 1); break;
    // All integer kinds are fetched as 64-bit, so the single Integer decoder always reads 8 bytes.
    case SQL_TINYINT: Fixed(c, ftSmallint, Decoder::Integer, SQL_C_SBIGINT, 8); break;
    case SQL_SMALLINT:
      // An unsigned smallint is widened because values up to 65535 do not fit a signed smallint.
      Fixed(c, d.isUnsigned ? ftInteger : ftSmallint, Decoder::Integer, SQL_C_SBIGINT, 8);
      break;
    case SQL_INTEGER:
      Fixed(c, d.isUnsigned ? ftLargeint : ftInteger, Decoder::Integer, SQL_C_SBIGINT, 8);
      break;
    case SQL_BIGINT:
      if (d.isUnsigned) {  // may exceed the signed range: its exact text
        // Twenty digits hold the largest unsigned 64-bit value; the text buffer comes to 21 bytes,
        // which is then clamped up to the minimum of 16 or left as is.
        Variable(c, ftFMTBcd, Decoder::Decimal, SQL_C_CHAR, 20, 1);
        c.info.size = 20;
      } else {
        Fixed(c, ftLargeint, Decoder::Integer, SQL_C_SBIGINT, 8);
      }
      break;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
      Fixed(c, ftFloat, Decoder::Float, SQL_C_DOUBLE, 8);
      c.info.precision = 15;
      break;
    case SQL_DECIMAL: case SQL_NUMERIC:
      // For example, NUMERIC(10,2) asks for 13 characters plus the terminator, 14 bytes, which the
      // minimum raises to 16.
      Variable(c, ftFMTBcd, Decoder::Decimal, SQL_C_CHAR, d.size + 3, 1);  // sign, point, leading zero
      c.info.size = static_cast<int32_t>(d.size);
      break;
    // FixedText later strips the trailing blanks that CHAR columns pad with.
    case SQL_CHAR: case SQL_WCHAR: Character(c, d.size, Decoder::FixedText, utf8); break;
    case SQL_VARCHAR: case SQL_WVARCHAR: Character(c, d.size, Decoder::Text, utf8); break;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: case kSqlSsXml: case kSqlSsVariant:
      // Size 0 marks these as memos with a kMaxBuffer fetch buffer.
      Character(c, 0, Decoder::Text, utf8);
      break;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: case kSqlSsUdt:
      // LONGVARBINARY is treated as unknown size so it gets the full buffer; VARBINARY(4) asks for
      // 4 bytes and is raised to 16.
      Variable(c, ftBlob, Decoder::Bytes, SQL_C_BINARY, d.sqlType == SQL_LONGVARBINARY ? 0 : d.size, 1);
      break;
    case SQL_TYPE_DATE: case SQL_DATE:
      Fixed(c, ftDate, Decoder::Date, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT));
      break;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
      Fixed(c, ftDateTime, Decoder::Timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
      break;
    // Times as text keep their fraction of a second (the C time structure
    // has none); zone offsets are read as wall-clock time.
    case SQL_TYPE_TIME: case SQL_TIME: case kSqlSsTime2:
      // 32 characters of text leave room for the time and its fractional digits.
      Variable(c, ftTime, Decoder::TextTime, SQL_C_CHAR, 32, 1);
      break;
    case kSqlSsTimestampOffset:
      Variable(c, ftDateTime, Decoder::TextDateTime, SQL_C_CHAR, 48, 1);
      break;
    case SQL_GUID:
      // Fetched as text; 37 plus the terminator gives a 38-byte buffer.
      Variable(c, ftGuid, Decoder::Guid, SQL_C_CHAR, 37, 1);
      c.info.size = 38;
      break;
    default:  // intervals and whatever else a driver has: their text
      Character(c, 0, Decoder::Text, utf8);
      break;
  }
  return c;
}

// Handles every decoder not read inline by DecodeValue. Cases that break out of the switch end as
// text converted to the host encoding through scratch; the Guid case also builds its text in
// scratch, so scratch must not be reused while the returned value is in use.
Value DecodeOtherValue(const OdbcColumn& column, std::string_view cell, bool utf8, std::string& scratch) {
  switch (column.decoder) {
    // Integer and Float reach this point only if called directly; they then fall through to text.
    case Decoder::Integer: case Decoder::Float:  // handled inline
      break;
    case Decoder::Boolean:
      // Reads the first byte of the SQL_C_BIT buffer; any nonzero byte counts as true.
      return {Value::Boolean, cell[0] != 0, 0, {}};
    case Decoder::FixedText:
      while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
      // After trimming, the text takes the common conversion below; "ab   " becomes "ab".
      break;
    case Decoder::Decimal:
      // Decimal text is passed on as fetched, with no encoding conversion.
      return {Value::Decimal, 0, 0, cell};
    case Decoder::Bytes:
      return {Value::Bytes, 0, 0, cell};
    case Decoder::Date: {
      SQL_DATE_STRUCT d;
      // Copied out rather than cast, since the cell's bytes need not be aligned for the struct.
      std::memcpy(&d, cell.data(), sizeof d);
      return {Value::DateTime, 0, static_cast<double>(DayNumberOf(d.year, d.month, d.day)), {}};
    }
    case Decoder::Timestamp: {
      SQL_TIMESTAMP_STRUCT t;
      std::memcpy(&t, cell.data(), sizeof t);
      // Fraction is in nanoseconds. For example, 12:30:15.5 gives 45015.5 seconds, which is
      // 0.52101 of a day.
      const double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.fraction / 1e9;
      return {Value::DateTime, 0, JoinDateTime(DayNumberOf(t.year, t.month, t.day), seconds / 86400.0), {}};
    }
    case Decoder::TextTime: case Decoder::TextDateTime:
      if (auto v = ParseIsoDateTime(cell)) return {Value::DateTime, 0, *v, {}};
      // A text that ParseIsoDateTime rejects falls through to the text conversion.
      break;  // a text no date-time reading fits stays text
    case Decoder::Guid:
      scratch = GuidText(cell);
      return {Value::Text, 0, 0, scratch};
    case Decoder::Text:
      break;
  }
  return {Value::Text, 0, 0, ClientText(utf8).ToHost(cell, scratch)};
}

// Reserving both vectors means emplace_back in Add never reallocates, so the addresses that Bind
// passes to ODBC stay valid; parameters are numbered from 1.
OdbcParams::OdbcParams(const std::vector<const Param*>& params, const ClientText& text) {
  bound_.reserve(params.size());
  types_.reserve(params.size());
  for (size_t k = 0; k < params.size(); ++k) Add(*params[k], k + 1, text);
}

// Starts every parameter as a 64-bit integer; the switch overrides the C type, the SQL type and
// the union member for the other kinds, and ftLargeint and ftLongWord keep these defaults.
void OdbcParams::Add(const Param& p, size_t number, const ClientText& text) {
  Bound& b = bound_.emplace_back();
  b.cType = SQL_C_SBIGINT;
  b.sqlType = SQL_BIGINT;
  b.size = 0;
  b.digits = 0;
  b.value.integer = p.AsLargeInt();
  DayAndTime when{};
  const FieldType type = p.DataType();
  const bool dated = type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
  // Null date-time parameters skip the split, so when stays zeroed; only non-null values outside
  // the valid days raise the error.
  if (dated && !p.IsNull() && !SplitDateTime(p.AsDateTime(), when)) {
    throw Error("parameter " + std::to_string(number) + ": the date-time value is outside the valid days");
  }
  // Computed for every parameter, but read only by the date and timestamp cases.
  const CivilDate date = CivilDateOf(when.day);
  const auto ms = static_cast<SQLUINTEGER>(when.msOfDay);
  switch (type) {
    // 32-bit kinds go as 32-bit values: drivers convert them most cheaply.
    case ftSmallint: case ftShortint: case ftByte: case ftInteger: case ftAutoInc: case ftWord:
      b.cType = SQL_C_SLONG;
      // ftWord goes as INTEGER because unsigned 16-bit values can exceed SMALLINT.
      b.sqlType = type == ftInteger || type == ftAutoInc || type == ftWord ? SQL_INTEGER : SQL_SMALLINT;
      b.value.small = static_cast<SQLINTEGER>(p.AsLargeInt());
      break;
    case ftLargeint: case ftLongWord: break;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
      b.cType = SQL_C_DOUBLE;
      b.sqlType = SQL_DOUBLE;
      // Every decimal and currency kind is sent as a double.
      b.value.real = p.AsFloat();
      break;
    case ftBoolean:
      b.cType = SQL_C_BIT;
      b.sqlType = SQL_BIT;
      b.value.bit = p.AsLargeInt() != 0;
      break;
    case ftDate:
      b.cType = SQL_C_TYPE_DATE;
      b.sqlType = SQL_TYPE_DATE;
      b.value.date = {static_cast<SQLSMALLINT>(date.year), static_cast<SQLUSMALLINT>(date.month),
                      static_cast<SQLUSMALLINT>(date.day)};
      break;
    case ftTime:  // whole seconds: the ODBC time structure has no fraction
      b.cType = SQL_C_TYPE_TIME;
      b.sqlType = SQL_TYPE_TIME;
      // For example, ms = 45015500 gives 12, 30 and 15; the half second is dropped.
      b.value.time = {static_cast<SQLUSMALLINT>(ms / 3600000), static_cast<SQLUSMALLINT>(ms / 60000 % 60),
                      static_cast<SQLUSMALLINT>(ms / 1000 % 60)};
      break;
    case ftDateTime: case ftTimeStamp:
      b.cType = SQL_C_TYPE_TIMESTAMP;
      b.sqlType = SQL_TYPE_TIMESTAMP;
      // 23 characters fit "yyyy-mm-dd hh:mm:ss.fff", and 3 digits keep the milliseconds.
      b.size = 23;
      b.digits = 3;
      // The fraction field is in nanoseconds: 500 ms becomes 500000000.
      b.value.timestamp = {static_cast<SQLSMALLINT>(date.year), static_cast<SQLUSMALLINT>(date.month),
                           static_cast<SQLUSMALLINT>(date.day), static_cast<SQLUSMALLINT>(ms / 3600000),
                           static_cast<SQLUSMALLINT>(ms / 60000 % 60), static_cast<SQLUSMALLINT>(ms / 1000 % 60),
                           ms % 1000 * 1000000};
      break;
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob: case ftStream:
      b.cType = SQL_C_BINARY;
      b.bytes = p.Bytes();
      b.sqlType = b.bytes.size() > kLongParameter ? SQL_LONGVARBINARY : SQL_VARBINARY;
      break;
    default:  // texts
      b.cType = SQL_C_CHAR;
      // Converted to the client encoding first, so the 8000-byte test below counts client bytes.
      b.bytes = text.ClientString(p.Bytes());
      b.sqlType = b.bytes.size() > kLongParameter ? SQL_LONGVARCHAR : SQL_VARCHAR;
      break;
  }
  // The declared column size is never 0, even for an empty text or byte string.
  if (b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY) b.size = std::max<SQLULEN>(b.bytes.size(), 1);
  types_.push_back(b.sqlType);
  // Null gives SQL_NULL_DATA; texts and bytes give their byte length; fixed kinds give 0.
  b.indicator = p.IsNull() ? SQL_NULL_DATA : b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY
                                                 ? static_cast<SQLLEN>(b.bytes.size())
                                                 : 0;
}

// Points each parameter at its Bound's bytes or value union. It stops at the first failure and
// returns it, leaving the earlier parameters bound.
SQLRETURN OdbcParams::Bind(SQLHSTMT statement) {
  for (size_t k = 0; k < bound_.size(); ++k) {
    Bound& b = bound_[k];
    const bool bytes = b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY;
    SQLPOINTER data = bytes ? static_cast<SQLPOINTER>(b.bytes.data()) : static_cast<SQLPOINTER>(&b.value);
    const SQLRETURN r =
        SQLBindParameter(statement, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, b.cType, b.sqlType, b.size,
                         b.digits, data, bytes ? static_cast<SQLLEN>(b.bytes.size()) : 0, &b.indicator);
    if (!SQL_SUCCEEDED(r)) return r;
  }
  return SQL_SUCCESS;
}

}  // namespace velkor::dac::odbc
