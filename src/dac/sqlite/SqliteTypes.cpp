/*
 * Maps between SQLite's storage and the layer's field types and values. DescribeColumn picks a
 * field type and decoder from a column's declared type by substring rules, or from the first row's
 * storage class when nothing is declared. DecodeStored then turns each stored cell into a Value
 * through that decoder. BindParams goes the other way, binding parameters by position, with dates
 * and times written as ISO text and other text converted to UTF-8. Date-times are day numbers from
 * 30 December 1899, and numbers stored in date-time columns are read as Julian days.
 */
#include "dac/sqlite/SqliteTypes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "dac/ClientText.h"
#include "dac/IsoDateTime.h"
#include "util/DayNumber.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::sqlite {

namespace {

constexpr double kJulianDayOfDayZero = 2415018.5;  // 30 December 1899, midnight

// Rules are tried in table order: "varchar(40)" matches "char" and becomes a string of size 40,
// and "bigint" comes before "int" because it contains it.
struct TypeRule {
  const char* word;  // found anywhere in the lower-case declared type
  FieldType type;
  Decoder decoder;
};

// First match wins: longer names before the names they contain.
constexpr TypeRule kTypeRules[] = {
    {"bigint", ftLargeint, Decoder::Integer},   {"int8", ftLargeint, Decoder::Integer},
    {"smallint", ftSmallint, Decoder::Integer}, {"int2", ftSmallint, Decoder::Integer},
    {"tinyint", ftSmallint, Decoder::Integer},  {"int", ftInteger, Decoder::Integer},
    {"bool", ftBoolean, Decoder::Boolean},      {"double", ftFloat, Decoder::Float},
    {"float", ftFloat, Decoder::Float},         {"real", ftFloat, Decoder::Float},
    {"numeric", ftFMTBcd, Decoder::Float},      {"decimal", ftFMTBcd, Decoder::Float},
    {"timestamp", ftDateTime, Decoder::DateTime}, {"datetime", ftDateTime, Decoder::DateTime},
    {"date", ftDate, Decoder::DateTime},        {"time", ftTime, Decoder::DateTime},
    {"char", ftString, Decoder::Text},          {"text", ftMemo, Decoder::Text},
    {"clob", ftMemo, Decoder::Text},            {"blob", ftBlob, Decoder::Blob},
    {"binary", ftBlob, Decoder::Blob},
};

std::string Lower(const char* s) {
  std::string l(s);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

// The first number in parentheses; 0 when there is none.
int32_t SizeOf(const std::string& declared) {
  // "varchar(40)" gives 40 and "numeric(10,2)" gives 10, since atoi stops at the comma.
  const size_t open = declared.find('(');
  return open == std::string::npos ? 0 : std::atoi(declared.c_str() + open + 1);
}

// 2415019.5, midnight a day after day zero, gives day number 1.0.
Value DayNumberValue(double julian) { return {Value::DateTime, 0, julian - kJulianDayOfDayZero, {}}; }

void AppendTwo(std::string& out, int v) {
  // Only the last two digits of v are written, so 5 gives "05".
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

void AppendTime(std::string& out, int32_t ms) {
  // 45296789 ms gives "12:34:56.789"; whole seconds leave out the fraction.
  AppendTwo(out, ms / 3600000);
  out += ':';
  AppendTwo(out, ms / 60000 % 60);
  out += ':';
  AppendTwo(out, ms / 1000 % 60);
  if (ms % 1000) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", ms % 1000);
    out += buf;
  }
}

void AppendDate(std::string& out, int32_t day) {
  const CivilDate c = CivilDateOf(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  out += buf;
}

DayAndTime Split(double dayNumber) {
  DayAndTime t{};
  // SplitDateTime decides the range; a value outside it throws instead of producing wrong text.
  if (!SplitDateTime(dayNumber, t)) throw Error("date-time " + std::to_string(dayNumber) + " is out of range");
  return t;
}

}  // namespace

std::string ToUtf8(std::string_view win1251) { return ClientText(true).ClientString(win1251); }

std::string IsoDateText(double dayNumber) {
  std::string s;
  AppendDate(s, Split(dayNumber).day);
  return s;
}

std::string IsoTimeText(double dayNumber) {
  std::string s;
  AppendTime(s, Split(dayNumber).msOfDay);
  return s;
}

std::string IsoDateTimeText(double dayNumber) {
  const DayAndTime t = Split(dayNumber);
  std::string s;
  AppendDate(s, t.day);
  s += ' ';
  AppendTime(s, t.msOfDay);
  return s;
}

SqliteColumn DescribeColumn(const char* declaredType, int firstType) {
  SqliteColumn c;
  ColumnInfo& i = c.info;
  // Columns with no declared type, such as expressions, are typed from the first row's storage
  // class; no row or NULL gives memo.
  if (!declaredType || !*declaredType) {
    switch (firstType) {
      case SQLITE_INTEGER: i.type = ftLargeint; break;
      case SQLITE_FLOAT: i.type = ftFloat; i.precision = 15; break;
      case SQLITE_BLOB: i.type = ftBlob; break;
      default: i.type = ftMemo; break;
    }
    return c;
  }
  const std::string declared = Lower(declaredType);
  // Memo decoded as text is the result when no rule matches.
  i.type = ftMemo;
  c.decoder = Decoder::Text;
  for (const TypeRule& rule : kTypeRules) {
    if (declared.find(rule.word) == std::string::npos) continue;
    i.type = rule.type;
    c.decoder = rule.decoder;
    break;
  }
  if (i.type == ftFloat) i.precision = 15;
  if (i.type == ftFMTBcd) i.size = SizeOf(declared);
  // A string needs a length, so "varchar" without a size falls back to memo.
  if (i.type == ftString) {
    i.size = SizeOf(declared);
    if (i.size <= 0) i.type = ftMemo;
  }
  return c;
}

// The storage class decides first and the decoder only reinterprets: a blob stays bytes, and
// numbers under a date-time decoder are Julian days.
Value DecodeStored(Decoder decoder, int type, int64_t i, double f, std::string_view s) {
  switch (type) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      if (decoder == Decoder::Boolean) return {Value::Boolean, i != 0, 0, {}};
      if (decoder == Decoder::Float) return {Value::Float, 0, static_cast<double>(i), {}};
      // Integer 2415019 gives day number 0.5, noon on day zero.
      if (decoder == Decoder::DateTime) return DayNumberValue(static_cast<double>(i));
      return {Value::Integer, i, 0, {}};
    case SQLITE_FLOAT:
      if (decoder == Decoder::Boolean) return {Value::Boolean, f != 0, 0, {}};
      if (decoder == Decoder::DateTime) return DayNumberValue(f);
      return {Value::Float, 0, f, {}};
    case SQLITE_BLOB:
      return {Value::Bytes, 0, 0, s};
    default:
      break;
  }
  // Text that does not parse as a date-time, or a boolean starting with another letter, stays
  // text.
  if (decoder == Decoder::DateTime) {
    if (auto v = ParseIsoDateTime(s)) return {Value::DateTime, 0, *v, {}};
  } else if (decoder == Decoder::Boolean && !s.empty()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    // Only the first character counts: "True", "yes" and "1" are true, "false", "no" and "0" are
    // false.
    if (c == 't' || c == 'y' || c == '1') return {Value::Boolean, 1, 0, {}};
    if (c == 'f' || c == 'n' || c == '0') return {Value::Boolean, 0, 0, {}};
  } else if (decoder == Decoder::Blob) {
    return {Value::Bytes, 0, 0, s};
  }
  return {Value::Text, 0, 0, s};
}

// n counts from 1, so the Nth parameter fills ?N from AppendPlaceholder.
void BindParams(sqlite3* db, sqlite3_stmt* st, const std::vector<const Param*>& params) {
  int n = 0;
  for (const Param* p : params) {
    ++n;
    int rc;
    if (p->IsNull()) {
      rc = sqlite3_bind_null(st, n);
    } else {
      switch (p->DataType()) {
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
        case ftLongWord: case ftShortint: case ftByte:
          rc = sqlite3_bind_int64(st, n, p->AsLargeInt());
          break;
        case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
          rc = sqlite3_bind_double(st, n, p->AsFloat());
          break;
        case ftBoolean:
          // Booleans are stored as 0 or 1.
          rc = sqlite3_bind_int(st, n, p->AsLargeInt() != 0 ? 1 : 0);
          break;
        case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: {
          // Dates and times are bound as text of the form YYYY-MM-DD, HH:MM:SS or both;
          // SQLITE_TRANSIENT makes SQLite copy it, since text ends with the case.
          const std::string text = p->DataType() == ftDate   ? IsoDateText(p->AsDateTime())
                                   : p->DataType() == ftTime ? IsoTimeText(p->AsDateTime())
                                                             : IsoDateTimeText(p->AsDateTime());
          rc = sqlite3_bind_text(st, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
        case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftTypedBinary: case ftOraBlob:
        case ftStream:
          // Blob bytes are bound as they are, without conversion.
          rc = sqlite3_bind_blob64(st, n, p->Bytes().data(), p->Bytes().size(), SQLITE_TRANSIENT);
          break;
        default: {
          // Every other type binds as text converted to UTF-8.
          const std::string text = ToUtf8(p->Bytes());
          rc = sqlite3_bind_text64(st, n, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
        }
      }
    }
    if (rc != SQLITE_OK) {
      // The message names the parameter's 1-based position.
      throw Error("cannot bind parameter " + std::to_string(n) + ": " + Utf8ToWin1251(sqlite3_errmsg(db)));
    }
  }
}

}  // namespace velkor::dac::sqlite
