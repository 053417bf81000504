/*
 * Maps SQL column types to FoxPro 2 fields and back, and moves single values between SQLite and
 * the codec. FieldForColumn normalises the type text with Words and looks it up by exact words in
 * kTypes, taking sizes from the parentheses. DeclaredType answers the type the virtual table
 * declares for a field. ResultValue hands a field value to SQLite as UTF-8 text, a number, a blob
 * or date text; ValueForField goes the other way, checking logical and date fields and converting
 * texts to Windows-1251.
 */
#include "dac/dbf/DbfTypes.h"

#include <cctype>
#include <cstdlib>

#include "dac/ClientText.h"
#include "dac/IsoDateTime.h"
#include "dac/sqlite/SqliteTypes.h"
#include "util/DayNumber.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::dbf {

namespace {

// Subtracting this from a Julian day number gives the day number the codec counts from its day
// zero.
constexpr double kJulianDayOfDayZero = 2415018.5;

struct TypeRow {
  const char* name;  // the type's words, lower case, sizes left out
  char type;
  uint8_t length;    // 0: from the size in parentheses
  uint8_t decimals;
};

constexpr TypeRow kTypes[] = {
    {"varchar", 'C', 0, 0}, {"char", 'C', 0, 0},           {"character", 'C', 0, 0},
    {"character varying", 'C', 0, 0},                       {"nvarchar", 'C', 0, 0},
    {"text", 'M', 10, 0},   {"memo", 'M', 10, 0},           {"clob", 'M', 10, 0},
    {"smallint", 'N', 6, 0}, {"integer", 'N', 11, 0},       {"int", 'N', 11, 0},
    {"bigint", 'N', 20, 0}, {"double precision", 'F', 20, 8}, {"double", 'F', 20, 8},
    {"float", 'F', 20, 8},  {"real", 'F', 20, 8},           {"numeric", 'N', 0, 0},
    {"decimal", 'N', 0, 0}, {"date", 'D', 8, 0},            {"boolean", 'L', 1, 0},
    {"logical", 'L', 1, 0}, {"blob", 'G', 10, 0},
};

// Lower-cases the words before any '(', making runs of blanks single, and collects every digit run
// after it as a size: "NUMERIC (10, 2)" gives "numeric" with sizes 10 and 2.
std::string Words(std::string_view type, std::vector<int>& sizes) {
  std::string words;
  size_t k = 0;
  while (k < type.size() && type[k] != '(') {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(type[k++])));
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  while (k < type.size()) {
    if (std::isdigit(static_cast<unsigned char>(type[k]))) {
      sizes.push_back(std::atoi(type.data() + k));
      while (k < type.size() && std::isdigit(static_cast<unsigned char>(type[k]))) ++k;
    } else {
      ++k;
    }
  }
  return words;
}

[[noreturn]] void Unstorable(std::string_view name, std::string_view type, const char* why) {
  throw Error("column " + std::string(name) + " " + std::string(type) + " cannot be stored in a DBF table: " + why);
}

DbfValue DateValue(const DbfField& f, double dayNumber) {
  DayAndTime t{};
  if (!SplitDateTime(dayNumber, t)) throw Error("DBF field " + f.name + ": date out of range");
  // A date field keeps only the day and drops any time of day.
  return f.type == 'T' ? DbfValue::OfDateTime(t.day, t.msOfDay) : DbfValue::OfDate(t.day);
}

std::string_view Text(sqlite3_value* v) {
  // The text is fetched before its byte count, so the count is that of the UTF-8 form.
  return {reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<size_t>(sqlite3_value_bytes(v))};
}

std::string_view Win1251Text(sqlite3_value* v, std::string& scratch) {
  const std::string_view utf8 = Text(v);
  // ASCII text is used as SQLite holds it; other text is converted into scratch, which must
  // outlive the returned view.
  if (IsAscii(utf8)) return utf8;
  return scratch = Utf8ToWin1251(utf8);
}

}  // namespace

DbfField FieldForColumn(std::string_view name, std::string_view type) {
  std::vector<int> sizes;
  std::string words = Words(type, sizes);
  if (words.rfind("blob", 0) == 0) words = "blob";  // "blob segment size 4096", "blob sub_type 0"
  // Any type whose words contain "time", such as timestamp or datetime, is refused.
  if (words.find("time") != std::string::npos) {
    Unstorable(name, type, "FoxPro 2 tables have no time-of-day fields (use date or a text column)");
  }
  for (const TypeRow& row : kTypes) {
    if (words != row.name) continue;
    DbfField f;
    f.name.assign(name);
    f.type = row.type;
    f.length = row.length;
    f.decimals = row.decimals;
    if (row.type == 'C') {
      // char with no size means char(1); varchar with no size gives 0 and so a memo, as does any
      // size above 254: varchar(300) becomes M(10).
      const int n = sizes.empty() ? (words == "char" || words == "character" ? 1 : 0) : sizes[0];
      if (n < 1 || n > 254) {
        f.type = 'M';
        f.length = 10;
      } else {
        f.length = static_cast<uint8_t>(n);
      }
    } else if (row.length == 0) {  // numeric(p, s)
      // A number takes p digits plus one place for the sign, and one more for the point when s >
      // 0: numeric(10, 2) is N(12, 2), numeric(10) is N(11), and p above 18 is refused.
      const int p = sizes.empty() ? 18 : sizes[0];
      const int s = sizes.size() > 1 ? sizes[1] : 0;
      if (p < 1 || s < 0 || s >= p || p + 2 > 20) Unstorable(name, type, "FoxPro numbers hold up to 18 digits");
      f.length = static_cast<uint8_t>(p + (s > 0 ? 2 : 1));
      f.decimals = static_cast<uint8_t>(s);
    }
    return f;
  }
  // No row's words matched the type.
  Unstorable(name, type, "no FoxPro 2 field of that type");
}

std::string DeclaredType(const DbfField& f) {
  switch (f.type) {
    case 'C': case 'V': return "varchar(" + std::to_string(f.length) + ")";
    case 'N': case 'F':
      // Any field with decimals reads as double precision; whole numbers pick the SQL integer type
      // by width, so N(6), N(11) and N(20) from FieldForColumn come back as smallint, integer and
      // bigint.
      if (f.decimals > 0) return "double precision";
      return f.length <= 6 ? "smallint" : f.length <= 11 ? "integer" : "bigint";
    case 'L': return "boolean";
    case 'D': return "date";
    case 'T': return "timestamp";
    case 'I': return "integer";
    case 'Y': return "double precision";
    case 'B': return f.length == 8 ? "double precision" : "blob";
    case 'M': return "text";
    default: return "blob";
  }
}

void ResultValue(sqlite3_context* ctx, const DbfValue& v, std::string& scratch) {
  switch (v.kind) {
    case DbfValue::Text:
      // Only non-ASCII text is converted; SQLITE_TRANSIENT makes SQLite copy the bytes, so scratch
      // may be reused for the next value.
      if (!IsAscii(v.s)) {
        scratch = Win1251ToUtf8(v.s);
        return sqlite3_result_text64(ctx, scratch.data(), scratch.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      return sqlite3_result_text64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    case DbfValue::Bytes: return sqlite3_result_blob64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT);
    case DbfValue::Integer: return sqlite3_result_int64(ctx, v.i);
    case DbfValue::Float: return sqlite3_result_double(ctx, v.f);
    case DbfValue::Logical: return sqlite3_result_int(ctx, static_cast<int>(v.i));
    case DbfValue::Date: {
      const CivilDate c = CivilDateOf(static_cast<int32_t>(v.i));
      // A date is answered as ten characters, YYYY-MM-DD, with each digit taken from the civil
      // date.
      char buf[10] = {static_cast<char>('0' + c.year / 1000), static_cast<char>('0' + c.year / 100 % 10),
                      static_cast<char>('0' + c.year / 10 % 10), static_cast<char>('0' + c.year % 10), '-',
                      static_cast<char>('0' + c.month / 10), static_cast<char>('0' + c.month % 10), '-',
                      static_cast<char>('0' + c.day / 10), static_cast<char>('0' + c.day % 10)};
      return sqlite3_result_text(ctx, buf, 10, SQLITE_TRANSIENT);
    }
    case DbfValue::DateTime:
      scratch = sqlite::IsoDateTimeText(static_cast<double>(v.i) + v.ms / 86400000.0);
      return sqlite3_result_text64(ctx, scratch.data(), scratch.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    default: return sqlite3_result_null(ctx);
  }
}

DbfValue ValueForField(const DbfField& f, sqlite3_value* v, std::string& scratch) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return {};
  switch (f.type) {
    case 'L':
      // Numbers are true when nonzero; texts go by their first letter, in either case: "Yes" and
      // "1" are true, "no" and "F" are false, and anything else raises Error.
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return DbfValue::OfLogical(sqlite3_value_double(v) != 0);
      if (type == SQLITE_TEXT && sqlite3_value_bytes(v) > 0) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(Text(v)[0])));
        if (c == 't' || c == 'y' || c == '1') return DbfValue::OfLogical(true);
        if (c == 'f' || c == 'n' || c == '0') return DbfValue::OfLogical(false);
      }
      throw Error("DBF field " + f.name + " takes a logical value, not '" + std::string(Text(v).substr(0, 40)) + "'");
    case 'D': case 'T':
      // Numbers are read as Julian day numbers: 2415019.0 gives 0.5, half a day after the codec's
      // day zero.
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return DateValue(f, sqlite3_value_double(v) - kJulianDayOfDayZero);
      // Other text must parse as an ISO date or date-time.
      if (auto d = ParseIsoDateTime(Text(v))) return DateValue(f, *d);
      throw Error("DBF field " + f.name + " takes a date, not '" + std::string(Text(v).substr(0, 40)) + "'");
    default:
      break;
  }
  // Other fields store numbers and blobs as they come, and anything else, text included, as
  // Windows-1251 text.
  switch (type) {
    case SQLITE_INTEGER: return DbfValue::OfInteger(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return DbfValue::OfFloat(sqlite3_value_double(v));
    case SQLITE_BLOB:
      return DbfValue::OfBytes({static_cast<const char*>(sqlite3_value_blob(v)), static_cast<size_t>(sqlite3_value_bytes(v))});
    default: {
      const std::string_view text = Win1251Text(v, scratch);
      // Memo-kind fields other than M keep the value as binary bytes.
      return f.IsMemo() && f.type != 'M' ? DbfValue::OfBytes(text) : DbfValue::OfText(text);
    }
  }
}

}  // namespace velkor::dac::dbf
