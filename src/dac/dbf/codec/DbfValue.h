// Field values of DBF records: decoding a field's bytes and encoding a
// value into them, for every field kind the codec knows.
//
// Reading is lenient where one field is bad (a numeric field holding
// garbage, an impossible date): the value reads as null. Writing is
// strict: a value that does not fit its field raises Error naming the
// field, never a truncated or starred field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/dbf/codec/DbfFormat.h"

namespace velkor::dac::dbf {

struct DbfValue {
  enum Kind : uint8_t {
    Null,
    Text,       // s: Windows-1251
    Bytes,      // s: raw bytes (binary memos, unknown kinds)
    Integer,    // i
    Float,      // f
    Logical,    // i: 0 or 1
    Date,       // i: day number (30 December 1899 = 0)
    DateTime,   // i: day number, ms: milliseconds since midnight
    Unchanged,  // for updates: the field keeps its stored bytes
  };
  Kind kind = Null;
  int32_t ms = 0;
  int64_t i = 0;
  double f = 0;
  std::string_view s;

  static DbfValue OfText(std::string_view t) { return {Text, 0, 0, 0, t}; }
  static DbfValue OfBytes(std::string_view b) { return {Bytes, 0, 0, 0, b}; }
  static DbfValue OfInteger(int64_t v) { return {Integer, 0, v, 0, {}}; }
  static DbfValue OfFloat(double v) { return {Float, 0, 0, v, {}}; }
  static DbfValue OfLogical(bool v) { return {Logical, 0, v ? 1 : 0, 0, {}}; }
  static DbfValue OfDate(int64_t day) { return {Date, 0, day, 0, {}}; }
  static DbfValue OfDateTime(int64_t day, int32_t ms) { return {DateTime, ms, day, 0, {}}; }
  static DbfValue Keep() { return {Unchanged, 0, 0, 0, {}}; }
};

// The value of a non-memo field of a record (rec points at the flag byte).
DbfValue DecodeField(const DbfField& field, const char* rec);
// The memo block number of a memo field; 0 when there is none, and also
// when the field holds no number (bad is then set).
uint32_t DecodeMemoBlock(const DbfField& field, const char* rec, bool& bad);

// Writes value into its field of rec (rec points at the flag byte). Memo
// fields take their block number through EncodeMemoBlock instead.
void EncodeField(const DbfField& field, const DbfValue& value, char* rec);
void EncodeMemoBlock(const DbfField& field, uint32_t block, char* rec);

// Day number and text "YYYYMMDD" of a date field.
bool ParseDateDigits(const char* p, int64_t& day);

}  // namespace velkor::dac::dbf
