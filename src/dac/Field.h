// dac::Field: one column of a query's result, read on the current row.
//
// A field object lives as long as its query keeps the result open; its
// readings always look at the row the query stands on. Conversions follow
// the platform's rules and raise Error when a value cannot be converted
// (text that is no number read as an integer, ...).
//
// Native layouts (GetData): smallint int16, integer int32, largeint int64,
// float double, boolean int16 (0 / non-0), date int32 days with
// 1 January 0001 = day 1, time int32 milliseconds since midnight, date-time
// double time-stamp milliseconds, string zero-terminated bytes of DataSize;
// every other fixed kind (guid, decimal) its text the same way; blob kinds
// have no native data (DataSize 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/FieldType.h"

namespace velkor::dac {

class Query;
struct EditedValue;  // a value written into the current row's buffer

class Field {
 public:
  Field(Query& query, int32_t index, std::string name, FieldType type, int32_t size, bool required,
        int32_t precision);
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  int32_t Index() const { return index_; }
  // 8-bit Windows-1251 name.
  const std::string& FieldName() const { return name_; }
  FieldType DataType() const { return type_; }
  // Declared size: characters of a string field, 0 for fixed kinds.
  int32_t Size() const { return size_; }
  // Bytes of the native layout; a string's includes its terminating zero.
  int32_t DataSize() const;
  // The column is NOT NULL. May ask the server once per query (PostgreSQL
  // looks the column up in the catalog); false when it cannot be known.
  bool Required() const;
  // Significant digits of a float field; 0 for other kinds.
  int32_t Precision() const { return precision_; }
  bool IsBlob() const { return IsBlobType(type_); }
  // A free integer for the field's user.
  int32_t Tag = 0;
  // Whether the field describes such a column, so that a query opened
  // again with the same columns keeps its fields.
  bool Describes(std::string_view name, FieldType type, int32_t size, bool required, int32_t precision) const {
    return name_ == name && type_ == type && size_ == size && required_ == required && precision_ == precision;
  }

  bool IsNull() const;
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  // Day number counted from 30 December 1899, time of day as the fraction.
  double AsDateTime() const;
  // 8-bit Windows-1251 text. The view points into the query's row buffer or
  // into scratch and is valid until the query moves or scratch changes.
  std::string_view AsAnsiString(std::string& scratch) const;
  std::string AsString() const;
  // Raw content of a blob or bytes field (text bytes for memo and string).
  std::string_view AsBytes(std::string& scratch) const;
  // Copies DataSize() bytes in the native layout; a null value copies zeros.
  void GetData(void* dest) const;

  // Writes into the current row's buffer (not sent to the server). Raise
  // Error when the query has no current row.
  void Clear();
  void SetAsString(std::string_view v);
  void SetAsInteger(int32_t v);
  void SetAsLargeInt(int64_t v);
  void SetAsFloat(double v);
  void SetAsBytes(std::string_view v);

 private:
  void Write(EditedValue value);

  Query& query_;
  int32_t index_;
  std::string name_;
  FieldType type_;
  int32_t size_;
  bool required_;
  int32_t precision_;
};

}  // namespace velkor::dac
