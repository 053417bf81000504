/*
 * Reads and edits one column of a query's current row. Each As getter reads the driver's Value
 * through the query's implementation and converts it from whatever kind the driver answered,
 * raising Error naming the field when it cannot; null reads as false, 0 or empty text. Each setter
 * converts the host's value to the kind that the column's FieldType calls for and records it as an
 * edit of the current row's cell, so writing needs a current row. GetData lays the value out in a
 * fixed-size buffer whose size DataSize gives.
 */
#include "dac/Field.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dac/IsoDateTime.h"
#include "dac/QueryImpl.h"
#include "util/DayNumber.h"
#include "util/Error.h"
#include "util/TText.h"

namespace velkor::dac {

namespace {

constexpr int64_t kDateDelta = 693594;  // day number of 30 December 1899 counted from 1 January 0001 = 1
constexpr double kMsPerDay = 86400000.0;

bool IsIntegerKind(FieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint ||
         t == ftLongWord || t == ftShortint || t == ftByte;
}
bool IsFloatKind(FieldType t) {
  return t == ftFloat || t == ftCurrency || t == ftExtended || t == ftSingle;
}
bool IsDecimalKind(FieldType t) { return t == ftBCD || t == ftFMTBcd; }
bool IsDateKind(FieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }
bool IsStringKind(FieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid; }

// The message quotes at most the first 60 bytes of the value, and leaves the quoted part out when
// the value is empty.
[[noreturn]] void Unreadable(const Field& f, const char* as, std::string_view value) {
  std::string msg = "field '" + f.FieldName() + "' cannot be read as " + as;
  if (!value.empty()) msg += ": '" + std::string(value.substr(0, 60)) + "'";
  throw Error(msg);
}

// Whole-text integer: decimal, or hexadecimal after "$" (the module's rule).
bool TextToInt64(std::string_view s, int64_t& out) {
  // The text is tried with two defaults. A nonzero answer under default 0 is the text's own value.
  // When that answer is 0, a second try under default 1 still answers 0 only when the text itself
  // reads as zero, so "0" succeeds while "abc" fails.
  const std::string z(s);
  const int64_t a = TextToInt64Def(z.c_str(), 0);
  if (a != 0) {
    out = a;
    return true;
  }
  out = 0;
  return TextToInt64Def(z.c_str(), 1) == 0;
}

// Whole-text float, a comma or a point as the decimal separator.
bool TextToDouble(std::string_view s, double& out) {
  const std::string z(s);
  // NaN comes back either for text that failed or for text that itself reads as NaN; only "NaN" or
  // "nan" after leading blanks counts as the second case.
  out = TextToFloatDef(z.c_str(), std::numeric_limits<double>::quiet_NaN());
  if (!std::isnan(out)) return true;
  const std::string_view t = s.substr(s.find_first_not_of(" \t") == std::string_view::npos ? s.size()
                                                                                            : s.find_first_not_of(" \t"));
  return t == "NaN" || t == "nan";
}

bool DecimalToDouble(std::string_view s, double& out) {
  // from_chars takes only '.', with no locale, which suits the Decimal kind's text; trailing bytes
  // fail the whole read, and "NaN" parses to NaN, which RoundToInt64 then refuses.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool RoundToInt64(double v, int64_t& out) {
  // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(v);
  // The upper bound is exclusive because 2^63 itself does not fit; the negated test also refuses
  // NaN.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(r);
  return true;
}

void AppendFloatText(double v, std::string& out) {
  TLocalText<64> text;
  text.Add(v, nullptr);
  out.append(text.View());
}

std::string DateTimeText(FieldType type, double v) {
  TLocalText<32> text;
  if (type == ftDate) {
    text.AddShortDate(v);
  } else if (type == ftTime) {
    text.AddLongTime(v);
  } else {
    text.AddDateTime(v);
  }
  return std::string(text.View());
}

}  // namespace

Field::Field(Query& query, int32_t index, std::string name, FieldType type, int32_t size, bool required,
             int32_t precision)
    : query_(query),
      index_(index),
      name_(std::move(name)),
      type_(type),
      size_(size),
      required_(required),
      precision_(precision) {}

// The bytes GetData writes. Small integers and booleans take 2, GUIDs and BCD values take fixed
// text sizes, strings take their size plus a terminating zero, and blobs take none.
int32_t Field::DataSize() const {
  switch (type_) {
    case ftSmallint: case ftBoolean: case ftWord: case ftShortint: case ftByte:
      return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: case ftLongWord:
      return 4;
    case ftLargeint: case ftFloat: case ftCurrency: case ftDateTime: case ftTimeStamp: case ftExtended:
    case ftSingle:
      return 8;
    case ftGuid:
      return 39;
    case ftBCD: case ftFMTBcd:
      return 34;
    default:
      return IsBlob() ? 0 : size_ + 1;
  }
}

bool Field::IsNull() const { return query_.impl_->IsNull(index_); }

bool Field::Required() const { return query_.impl_->ColumnRequired(index_, required_); }

// Text counts by its first letter only, so "Yes" is true and "1" is refused; Decimal, Bytes and
// DateTime values are refused too.
bool Field::AsBoolean() const {
  const Value v = query_.impl_->Read(index_, query_.impl_->scratch);
  switch (v.kind) {
    case Value::Null: return false;
    case Value::Integer: case Value::Boolean: return v.i != 0;
    case Value::Float: return v.f != 0;
    case Value::Text:
      if (v.s.empty()) return false;
      switch (v.s[0]) {
        case 'T': case 't': case 'Y': case 'y': return true;
        case 'F': case 'f': case 'N': case 'n': return false;
        default: break;
      }
      break;
    default: break;
  }
  Unreadable(*this, "a boolean", v.kind == Value::Text ? v.s : std::string_view());
}

// Float and Decimal values round to the nearest integer; a Decimal passes through a double, so
// digits beyond its precision are lost. DateTime values are refused.
int64_t Field::AsLargeInt() const {
  const Value v = query_.impl_->Read(index_, query_.impl_->scratch);
  int64_t out = 0;
  double d = 0;
  switch (v.kind) {
    case Value::Null: return 0;
    case Value::Integer: case Value::Boolean: return v.i;
    case Value::Float:
      if (RoundToInt64(v.f, out)) return out;
      break;
    case Value::Decimal:
      if (DecimalToDouble(v.s, d) && RoundToInt64(d, out)) return out;
      break;
    case Value::Text: case Value::Bytes:
      if (TextToInt64(v.s, out)) return out;
      break;
    case Value::DateTime: break;
  }
  Unreadable(*this, "an integer", v.s);
}

int32_t Field::AsInteger() const {
  const Value v = query_.impl_->Read(index_, query_.impl_->scratch);
  // An in-range Integer returns at once; anything else reads again through AsLargeInt, so an
  // Integer of 3000000000 fails with "3000000000" in the message.
  if (v.kind == Value::Integer && v.i >= INT32_MIN && v.i <= INT32_MAX) return static_cast<int32_t>(v.i);
  const int64_t wide = AsLargeInt();
  if (wide < INT32_MIN || wide > INT32_MAX) Unreadable(*this, "a 32-bit integer", std::to_string(wide));
  return static_cast<int32_t>(wide);
}

// A DateTime gives its day number with the time as the fraction; Text takes a comma or a point,
// while Decimal takes only a point.
double Field::AsFloat() const {
  const Value v = query_.impl_->Read(index_, query_.impl_->scratch);
  double out = 0;
  switch (v.kind) {
    case Value::Null: return 0;
    case Value::Integer: case Value::Boolean: return static_cast<double>(v.i);
    case Value::Float: case Value::DateTime: return v.f;
    case Value::Decimal:
      if (DecimalToDouble(v.s, out)) return out;
      break;
    case Value::Text: case Value::Bytes:
      if (TextToDouble(v.s, out)) return out;
      break;
  }
  Unreadable(*this, "a float", v.s);
}

// Integer and Float values are taken as day numbers; Text must be ISO date-time text; other kinds
// are refused.
double Field::AsDateTime() const {
  const Value v = query_.impl_->Read(index_, query_.impl_->scratch);
  switch (v.kind) {
    case Value::Null: return 0;
    case Value::DateTime: case Value::Float: return v.f;
    case Value::Integer: return static_cast<double>(v.i);
    case Value::Text:
      if (auto d = ParseIsoDateTime(v.s)) return *d;
      break;
    default: break;
  }
  Unreadable(*this, "a date-time", v.kind == Value::Text ? v.s : std::string_view());
}

// The view points into the row set or into scratch, so it is valid only until the row moves or
// scratch changes.
std::string_view Field::AsAnsiString(std::string& scratch) const {
  const Value v = query_.impl_->Read(index_, scratch);
  switch (v.kind) {
    case Value::Null: return {};
    case Value::Text: case Value::Bytes: return v.s;
    case Value::Integer: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.i);
      scratch.assign(buf, r.ptr);
      return scratch;
    }
    case Value::Boolean:
      return v.i ? "True" : "False";
    case Value::Float:
      scratch.clear();
      AppendFloatText(v.f, scratch);
      return scratch;
    case Value::Decimal:
      // The decimal point becomes a comma: "12.50" gives "12,50".
      scratch.assign(v.s);
      for (char& c : scratch) {
        if (c == '.') c = ',';
      }
      return scratch;
    case Value::DateTime:
      scratch = DateTimeText(type_, v.f);
      return scratch;
  }
  return {};
}

// The scratch is local, so the text is copied before it goes out of scope.
std::string Field::AsString() const {
  std::string scratch;
  return std::string(AsAnsiString(scratch));
}

std::string_view Field::AsBytes(std::string& scratch) const { return AsAnsiString(scratch); }

void Field::GetData(void* dest) const {
  const int32_t n = DataSize();
  auto* out = static_cast<unsigned char*>(dest);
  // Zero-filled first, so null, blob and undecodable date values all leave zeros.
  std::memset(out, 0, static_cast<size_t>(n));
  if (n == 0 || IsNull()) return;
  auto put = [out](auto value) { std::memcpy(out, &value, sizeof value); };
  switch (type_) {
    case ftSmallint: case ftWord: case ftShortint: case ftByte:
      return put(static_cast<int16_t>(AsInteger()));
    case ftBoolean:
      // True is stored as -1, with every bit set.
      return put(static_cast<int16_t>(AsBoolean() ? -1 : 0));
    case ftInteger: case ftAutoInc: case ftLongWord:
      return put(AsInteger());
    case ftLargeint:
      return put(AsLargeInt());
    case ftFloat: case ftCurrency: case ftExtended: case ftSingle:
      return put(AsFloat());
    default: break;
  }
  if (IsDateKind(type_)) {
    DayAndTime t{};
    if (!SplitDateTime(AsDateTime(), t)) return;  // outside the valid days: zeros, as for null
    // A day number d becomes d + 693594, so d = 1 is written as 693595.
    if (type_ == ftDate) return put(static_cast<int32_t>(t.day + kDateDelta));
    if (type_ == ftTime) return put(t.msOfDay);
    // Milliseconds counted with the same day shift: day 1 at noon gives 693595 × 86400000 +
    // 43200000.
    return put((static_cast<double>(t.day) + kDateDelta) * kMsPerDay + t.msOfDay);
  }
  std::string scratch;
  const std::string_view text = AsAnsiString(scratch);
  // At most n - 1 bytes are copied, so the last byte stays zero; a GUID keeps 38 characters.
  std::memcpy(out, text.data(), std::min(text.size(), static_cast<size_t>(n - 1)));
}

void Field::Write(EditedValue value) {
  Query::Impl& d = *query_.impl_;
  if (!d.HasRow()) throw Error("field '" + name_ + "' cannot be written: the query has no current row");
  // Edits are keyed by (current row, column), so a second write to the same cell replaces the
  // first.
  d.edits[{d.current, index_}] = std::move(value);
}

void Field::Clear() { Write({}); }

void Field::SetAsString(std::string_view v) {
  EditedValue e;
  if (IsIntegerKind(type_)) {
    e.kind = Value::Integer;
    if (!TextToInt64(v, e.i)) Unreadable(*this, "an integer", v);
  } else if (IsFloatKind(type_) || IsDecimalKind(type_)) {
    if (!TextToDouble(v, e.f)) Unreadable(*this, "a float", v);
    // Decimal text passes through a double and SetAsFloat, so "0,1" is stored as "0.1" and digits
    // beyond a double's precision are lost.
    if (IsDecimalKind(type_)) return SetAsFloat(e.f);
    e.kind = Value::Float;
  } else if (type_ == ftBoolean) {
    e.kind = Value::Boolean;
    // Empty text counts as false.
    const char c = v.empty() ? 'F' : v[0];
    if (std::strchr("TtYy", c)) e.i = 1;
    else if (!std::strchr("FfNn", c)) Unreadable(*this, "a boolean", v);
  } else if (IsDateKind(type_)) {
    e.kind = Value::DateTime;
    const auto d = ParseIsoDateTime(v);
    if (!d) Unreadable(*this, "a date-time", v);
    e.f = *d;
  } else {
    // Blobs take the text as bytes; every other kind, strings included, takes it as text.
    e.kind = type_ == ftBlob ? Value::Bytes : Value::Text;
    e.s.assign(v);
  }
  Write(std::move(e));
}

void Field::SetAsInteger(int32_t v) { SetAsLargeInt(v); }

void Field::SetAsLargeInt(int64_t v) {
  if (IsIntegerKind(type_)) return Write({Value::Integer, v, 0, {}});
  if (type_ == ftBoolean) return Write({Value::Boolean, v != 0, 0, {}});
  // A date kind takes the integer as a day number: 2 is 1 January 1900.
  if (IsFloatKind(type_) || IsDecimalKind(type_) || IsDateKind(type_)) return SetAsFloat(static_cast<double>(v));
  SetAsString(std::to_string(v));
}

void Field::SetAsFloat(double v) {
  if (IsIntegerKind(type_)) {
    int64_t i;
    // NaN and values outside the 64-bit range are refused; halves round away from zero.
    if (!RoundToInt64(v, i)) Unreadable(*this, "an integer", std::to_string(v));
    return Write({Value::Integer, i, 0, {}});
  }
  if (IsFloatKind(type_)) return Write({Value::Float, 0, v, {}});
  if (IsDateKind(type_)) return Write({Value::DateTime, 0, v, {}});
  if (type_ == ftBoolean) return Write({Value::Boolean, v != 0, 0, {}});
  if (IsDecimalKind(type_)) {
    char buf[32];
    // to_chars writes the shortest '.' text that reads back as the same double, so 0.1 gives
    // "0.1".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Write({Value::Decimal, 0, 0, std::string(buf, r.ptr)});
  }
  std::string text;
  // String and blob kinds get the module's own float text, through the text path.
  AppendFloatText(v, text);
  SetAsString(text);
}

void Field::SetAsBytes(std::string_view v) {
  // Blobs and string kinds take the bytes as they are; every other kind parses them as text.
  if (IsBlob() || IsStringKind(type_)) return Write({type_ == ftBlob ? Value::Bytes : Value::Text, 0, 0, std::string(v)});
  SetAsString(v);
}

}  // namespace velkor::dac
