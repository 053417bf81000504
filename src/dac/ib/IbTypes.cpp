/*
 * Converts between Firebird messages and the layer's values. DescribeFields and DescribeColumns
 * read statement metadata into IbField and ColumnInfo. DecodeValue reads one field of an output
 * message into a Value, taking blob contents by index from a row buffer's side vector. For input,
 * IbParams first chooses a wire type for each bound Param and builds a key from those choices;
 * Apply then writes the choices into a metadata builder, and Fill writes the values into a message
 * laid out by metadata built from them. Dates travel as day numbers and ten-thousandths of a
 * second, converted by ToIsc and FromIsc.
 */
#include "dac/ib/IbTypes.h"

#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dac/ClientText.h"
#include "util/DayNumber.h"
#include "util/Error.h"

namespace velkor::dac::ib {

namespace {

constexpr int64_t kIscDateDelta = 15018;  // the server's day of 30 December 1899 (days from 17 November 1858)
constexpr int64_t kIscTimeUnitsPerDay = 864000000;  // ten-thousandths of a second
constexpr unsigned kMaxVarying = 32765;

// Turns a text field's byte length into characters: a UTF8 field of 40 bytes has size 10.
unsigned BytesPerChar(unsigned charset) {
  switch (charset) {
    case kCsUtf8: return 4;
    case kCsUnicodeFss: return 3;
    default: return 1;
  }
}

// The converted text may live in scratch, so the Value is valid only until scratch is used again.
Value TextValue(std::string_view s, bool utf8, std::string& scratch) {
  return {Value::Text, 0, 0, ClientText(utf8).ToHost(s, scratch)};
}

// A scaled integer as exact decimal text ("-12.340").
Value ScaledValue(int64_t v, int scale, std::string& scratch) {
  char digits[24];
  // Negating through uint64_t keeps the lowest int64 value in range, and its 19 digits fit the
  // 24-byte array.
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string_view d(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits));
  const size_t fraction = static_cast<size_t>(-scale);
  scratch.clear();
  if (v < 0) scratch += '-';
  // With no more digits than the scale, zeros pad the fraction: 5 at scale -3 gives "0.005", while
  // -12340 at scale -3 splits into "-12.340".
  if (d.size() <= fraction) {
    scratch += "0.";
    scratch.append(fraction - d.size(), '0');
    scratch += d;
  } else {
    scratch += d.substr(0, d.size() - fraction);
    scratch += '.';
    scratch += d.substr(d.size() - fraction);
  }
  return {Value::Decimal, 0, 0, scratch};
}

template <class T>
T Load(const unsigned char* p) {
  // memcpy reads a field at any alignment within the message.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

ColumnInfo Describe(const IbField& f) {
  ColumnInfo i;
  const bool scaled = f.scale < 0;
  switch (f.type) {
    // Integers with a negative scale are exact decimals and are described as ftFMTBcd; unscaled
    // ones keep their integer type.
    case SQL_SHORT: i.type = scaled ? ftFMTBcd : ftSmallint; i.size = scaled ? 4 : 0; break;
    case SQL_LONG: i.type = scaled ? ftFMTBcd : ftInteger; i.size = scaled ? 9 : 0; break;
    case SQL_INT64: i.type = scaled ? ftFMTBcd : ftLargeint; i.size = scaled ? 18 : 0; break;
    case SQL_FLOAT: i.type = ftFloat; i.precision = 7; break;
    case SQL_DOUBLE: case SQL_D_FLOAT: i.type = ftFloat; i.precision = 15; break;
    case SQL_TEXT: case SQL_VARYING:
      // Octets text carries raw bytes and is sized in bytes; text in other character sets is sized
      // in characters.
      if (f.charset == kCsOctets) {
        i.type = f.type == SQL_TEXT ? ftBytes : ftVarBytes;
        i.size = static_cast<int32_t>(f.length);
      } else {
        i.type = ftString;
        i.size = static_cast<int32_t>(f.length / BytesPerChar(f.charset));
      }
      break;
    // Only sub-type 1 becomes a memo; every other blob sub-type is described as bytes.
    case SQL_BLOB: i.type = f.subType == 1 ? ftMemo : ftBlob; break;
    case SQL_TYPE_DATE: i.type = ftDate; break;
    case SQL_TYPE_TIME: i.type = ftTime; break;
    case SQL_TIMESTAMP: i.type = ftDateTime; break;
    case SQL_BOOLEAN: i.type = ftBoolean; break;
    default: i.type = ftBytes; break;  // arrays and the like: no readable content
  }
  return i;
}

bool IsTextField(const IbField& f) { return f.type == SQL_TEXT || f.type == SQL_VARYING; }

// These are the parameter kinds whose content is sent as raw bytes, with no character set
// conversion.
bool IsBytesKind(FieldType t) {
  return t == ftBlob || t == ftBytes || t == ftVarBytes || t == ftGraphic || t == ftTypedBinary || t == ftOraBlob ||
         t == ftStream;
}

// The smallest length of a class of lengths that holds n bytes: lengths of
// one class share one message layout.
unsigned VaryingLength(size_t n) {
  // Starts at 64 and doubles: 5 bytes get 64, 100 bytes get 128, and any larger need is capped at
  // kMaxVarying.
  unsigned length = 64;
  while (length < n && length < kMaxVarying) length *= 2;
  return std::min(length, kMaxVarying);
}

}  // namespace

ISC_TIMESTAMP ToIsc(const Param& p) {
  int64_t day = 0;
  int64_t units = 0;
  // SplitDateTime gives the day and the ten-thousandths within it; the day is then shifted by
  // kIscDateDelta into the server's numbering. A failed split throws an error that names the
  // parameter.
  if (!SplitDateTime(p.AsDateTime(), kIscTimeUnitsPerDay, day, units)) {
    throw Error("parameter '" + p.Name() + "': the date-time " + std::to_string(p.AsDateTime()) +
                " lies outside the years 1 to 9999");
  }
  return {static_cast<ISC_DATE>(day + kIscDateDelta), static_cast<ISC_TIME>(units)};
}

double FromIsc(ISC_DATE date, ISC_TIME time) {
  // The inverse of ToIsc: a time of 432000000 units adds half a day to the date.
  return JoinDateTime(static_cast<int64_t>(date) - kIscDateDelta, static_cast<double>(time) / kIscTimeUnitsPerDay);
}

// The status wrapper throws on any failed metadata call, so no partly described field is returned.
std::vector<IbField> DescribeFields(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper& status) {
  const unsigned n = meta->getCount(&status);
  std::vector<IbField> fields(n);
  for (unsigned k = 0; k < n; ++k) {
    IbField& f = fields[k];
    f.type = meta->getType(&status, k);
    f.subType = meta->getSubType(&status, k);
    f.scale = meta->getScale(&status, k);
    f.length = meta->getLength(&status, k);
    f.charset = meta->getCharSet(&status, k);
    f.offset = meta->getOffset(&status, k);
    f.nullOffset = meta->getNullOffset(&status, k);
  }
  return fields;
}

std::vector<IbColumn> DescribeColumns(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper& status,
                                      bool utf8) {
  const std::vector<IbField> fields = DescribeFields(meta, status);
  std::vector<IbColumn> columns;
  columns.reserve(fields.size());
  for (unsigned k = 0; k < fields.size(); ++k) {
    IbColumn c{Describe(fields[k]), fields[k]};
    const char* alias = meta->getAlias(&status, k);
    // An alias wins over the field name; an empty or null alias falls back to the name, and a null
    // name becomes empty text.
    const char* name = alias && *alias ? alias : meta->getField(&status, k);
    c.info.name = ClientText(utf8).HostString(name ? name : "");
    // NOT NULL of a table column; the server calls an expression over such
    // columns not nullable too, but no column requires it.
    const char* relation = meta->getRelation(&status, k);
    // A column is required only when it comes from a table and the server reports it as not
    // nullable.
    c.info.required = relation && *relation && !meta->isNullable(&status, k);
    columns.push_back(std::move(c));
  }
  return columns;
}

Value DecodeValue(const IbField& f, const unsigned char* message, const std::vector<std::string>& blobs, bool utf8,
                  std::string& scratch) {
  const unsigned char* p = message + f.offset;
  switch (f.type) {
    case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
      // All three integer widths widen to int64_t before any scaling.
      const int64_t v = f.type == SQL_SHORT ? Load<int16_t>(p) : f.type == SQL_LONG ? Load<int32_t>(p) : Load<int64_t>(p);
      if (f.scale < 0) return ScaledValue(v, f.scale, scratch);
      return {Value::Integer, v, 0, {}};
    }
    case SQL_FLOAT: return {Value::Float, 0, Load<float>(p), {}};
    case SQL_DOUBLE: case SQL_D_FLOAT: return {Value::Float, 0, Load<double>(p), {}};
    case SQL_BOOLEAN: return {Value::Boolean, *p != 0, 0, {}};
    case SQL_TYPE_DATE: return {Value::DateTime, 0, FromIsc(Load<ISC_DATE>(p), 0), {}};
    // A time-only field is joined with the server day kIscDateDelta, which is day 0 for
    // JoinDateTime, so only the time fraction remains.
    case SQL_TYPE_TIME: return {Value::DateTime, 0, FromIsc(kIscDateDelta, Load<ISC_TIME>(p)), {}};
    case SQL_TIMESTAMP: {
      const auto ts = Load<ISC_TIMESTAMP>(p);
      return {Value::DateTime, 0, FromIsc(ts.timestamp_date, ts.timestamp_time), {}};
    }
    case SQL_VARYING: {
      // A VARYING field holds a two-byte length followed by that many bytes.
      const std::string_view s(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p));
      if (f.charset == kCsOctets) return {Value::Bytes, 0, 0, s};
      return TextValue(s, utf8, scratch);
    }
    case SQL_TEXT: {
      std::string_view s(reinterpret_cast<const char*>(p), f.length);
      if (f.charset == kCsOctets) return {Value::Bytes, 0, 0, s};
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return TextValue(s, utf8, scratch);
    }
    case SQL_BLOB: {
      // The blob slot holds the index that IbRowBuffer::AddBlob returned, not a server blob id.
      const std::string& content = blobs[Load<uint64_t>(p)];
      if (f.subType == 1) return TextValue(content, utf8, scratch);
      return {Value::Bytes, 0, 0, content};
    }
    // Types not handled above decode as empty bytes, matching Describe's ftBytes.
    default: return {Value::Bytes, 0, 0, {}};
  }
}

IbParams::IbParams(const std::vector<const Param*>& params, const std::vector<IbField>& described, bool utf8) {
  if (params.size() != described.size()) {
    throw Error("the statement takes " + std::to_string(described.size()) + " parameters, " +
                std::to_string(params.size()) + " given");
  }
  chosen_.reserve(params.size());
  for (size_t k = 0; k < params.size(); ++k) {
    const Param& p = *params[k];
    const IbField& target = described[k];
    Chosen c{target, &p, {}};
    IbField& f = c.field;
    // Non-null values are sent unscaled as int64 or double, so the described scale is dropped; a
    // null keeps the statement's own type and scale.
    if (!p.IsNull()) f.scale = 0;
    const FieldType kind = p.DataType();
    if (p.IsNull()) {
      // the statement's own type: any value fits it
    } else if (target.type == SQL_BOOLEAN && !IsBytesKind(kind) && kind != ftString && kind != ftMemo) {
      f.type = SQL_BOOLEAN;
      f.length = 1;
    } else if (kind == ftSmallint || kind == ftInteger || kind == ftLargeint || kind == ftWord ||
               kind == ftAutoInc || kind == ftBoolean || kind == ftLongWord || kind == ftShortint || kind == ftByte) {
      f.type = SQL_INT64;
      f.length = 8;
    } else if (kind == ftFloat || kind == ftCurrency || kind == ftBCD || kind == ftFMTBcd || kind == ftExtended ||
               kind == ftSingle) {
      f.type = SQL_DOUBLE;
      f.length = 8;
    } else if (kind == ftDate) {
      f.type = SQL_TYPE_DATE;
      f.length = 4;
    } else if (kind == ftTime) {
      f.type = SQL_TYPE_TIME;
      f.length = 4;
    } else if (kind == ftDateTime || kind == ftTimeStamp) {
      f.type = SQL_TIMESTAMP;
      f.length = 8;
    } else {
      const bool bytes = IsBytesKind(kind);
      // Bytes pass through as they are, while text is first converted to the connection's client
      // character set.
      c.bytes = bytes ? p.Bytes() : ClientText(utf8).ClientString(p.Bytes());
      if (target.type == SQL_BLOB) {
        // A blob target keeps its type, and its message slot gets the 8-byte ISC_QUAD that Fill
        // receives from writeBlob.
        f.length = 8;
      } else {
        if (c.bytes.size() > kMaxVarying) {
          throw Error("parameter " + std::to_string(k + 1) + " holds " + std::to_string(c.bytes.size()) +
                      " bytes; more than " + std::to_string(kMaxVarying) + " fit only a blob column");
        }
        // A value that fits a text target keeps that target's length and charset. Otherwise
        // VaryingLength sets the length: 100 bytes of text bound to an INTEGER column go as
        // VARYING of 128 in kCsUtf8 or kCsWin1251, depending on utf8.
        const bool fits = IsTextField(target) && c.bytes.size() <= target.length;
        f.type = SQL_VARYING;
        f.length = fits ? target.length : VaryingLength(c.bytes.size());
        f.charset = IsTextField(target) ? target.charset : bytes ? kCsOctets : utf8 ? kCsUtf8 : kCsWin1251;
        f.subType = 0;
      }
    }
    // The key joins the raw bytes of each chosen type, length, charset and sub-type, so parameters
    // with the same choices give the same key and can share metadata.
    key_.append(reinterpret_cast<const char*>(&f.type), sizeof f.type);
    key_.append(reinterpret_cast<const char*>(&f.length), sizeof f.length);
    key_.append(reinterpret_cast<const char*>(&f.charset), sizeof f.charset);
    key_.append(reinterpret_cast<const char*>(&f.subType), sizeof f.subType);
    chosen_.push_back(std::move(c));
  }
}

void IbParams::Apply(Firebird::IMetadataBuilder* builder, Firebird::ThrowStatusWrapper& status) const {
  for (unsigned k = 0; k < chosen_.size(); ++k) {
    const IbField& f = chosen_[k].field;
    builder->setType(&status, k, f.type);
    builder->setSubType(&status, k, f.subType);
    builder->setLength(&status, k, f.length);
    builder->setScale(&status, k, f.scale);
    // Only text and blob types are given a character set.
    if (f.type == SQL_VARYING || f.type == SQL_TEXT || f.type == SQL_BLOB) builder->setCharSet(&status, k, f.charset);
  }
}

void IbParams::Fill(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper& status, BlobWriter writeBlob,
                    void* context) {
  // The buffer is sized and zeroed from meta, and offsets are read from it, so meta must be the
  // metadata built from Apply's choices.
  buffer_.assign(meta->getMessageLength(&status), 0);
  for (unsigned k = 0; k < chosen_.size(); ++k) {
    Chosen& c = chosen_[k];
    unsigned char* p = buffer_.data() + meta->getOffset(&status, k);
    const bool null = c.param->IsNull();
    // The null indicator is -1 for a null parameter and 0 otherwise; a null parameter writes
    // nothing more.
    Store<int16_t>(buffer_.data() + meta->getNullOffset(&status, k), null ? -1 : 0);
    if (null) continue;
    switch (c.field.type) {
      case SQL_BOOLEAN: *p = c.param->AsLargeInt() != 0 ? 1 : 0; break;
      case SQL_INT64: Store<int64_t>(p, c.param->AsLargeInt()); break;
      case SQL_DOUBLE: Store<double>(p, c.param->AsFloat()); break;
      case SQL_TYPE_DATE: Store<ISC_DATE>(p, ToIsc(*c.param).timestamp_date); break;
      case SQL_TYPE_TIME: Store<ISC_TIME>(p, ToIsc(*c.param).timestamp_time); break;
      case SQL_TIMESTAMP: Store<ISC_TIMESTAMP>(p, ToIsc(*c.param)); break;
      case SQL_VARYING:
        Store<uint16_t>(p, static_cast<uint16_t>(c.bytes.size()));
        std::memcpy(p + 2, c.bytes.data(), c.bytes.size());
        break;
      // writeBlob is called with context and the prepared bytes, and the ISC_QUAD it answers is
      // stored in the slot.
      case SQL_BLOB: Store<ISC_QUAD>(p, writeBlob(context, c.field, c.bytes)); break;
      default: break;
    }
  }
}

}  // namespace velkor::dac::ib
