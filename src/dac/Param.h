// Statement parameters: typed values bound in list order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "dac/FieldType.h"

namespace velkor::dac {

class Param {
 public:
  explicit Param(std::string name = {}) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  FieldType DataType() const { return type_; }
  void SetDataType(FieldType type) { type_ = type; }

  bool IsNull() const { return null_; }
  // Null; the data type stays.
  void Clear();

  void SetAsSmallInt(int16_t v);
  void SetAsInteger(int32_t v);
  void SetAsLargeInt(int64_t v);
  void SetAsFloat(double v);
  // Day numbers counted from 30 December 1899, time as the fraction.
  void SetAsDate(double v);
  void SetAsTime(double v);
  void SetAsDateTime(double v);
  // 8-bit Windows-1251 text.
  void SetAsString(std::string_view v);
  void SetAsMemo(std::string_view v);
  void SetAsBlob(std::string_view bytes);

  // Readings (null reads as 0 / empty).
  int64_t AsLargeInt() const { return i_; }
  int32_t AsInteger() const { return static_cast<int32_t>(i_); }
  double AsFloat() const { return f_; }
  double AsDateTime() const { return f_; }
  // Text, memo and blob content.
  const std::string& Bytes() const { return s_; }

 private:
  std::string name_;
  FieldType type_ = ftUnknown;
  bool null_ = true;
  int64_t i_ = 0;
  double f_ = 0;
  std::string s_;
};

// The parameter list of a query. References to its parameters stay valid
// while parameters are added.
class Params {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Raises Error for an index outside 0 to Count - 1.
  Param& Items(int32_t index);
  const Param& Items(int32_t index) const;
  // Case-insensitive (Windows-1251 case table); null when absent.
  Param* FindParam(std::string_view name);
  Param& Add(std::string name = {});
  void Clear() { items_.clear(); }

 private:
  std::deque<Param> items_;
};

}  // namespace velkor::dac
