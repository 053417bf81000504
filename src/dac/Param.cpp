/*
 * Param keeps one value in three slots (integer, float and bytes) with a type tag and a null flag.
 * Each setter clears every slot and then fills the ones its kind reads. The narrower setters call
 * a wider one and overwrite the type afterwards. Params holds the parameters in a deque and finds
 * them by checked position or by case-insensitive name.
 */
#include "dac/Param.h"

#include <string>

#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac {

void Param::Clear() {
  null_ = true;
  i_ = 0;
  f_ = 0;
  s_.clear();
}

void Param::SetAsSmallInt(int16_t v) {
  // SetAsLargeInt writes ftLargeint, so the narrower type must be set after the call.
  SetAsLargeInt(v);
  type_ = ftSmallint;
}

void Param::SetAsInteger(int32_t v) {
  SetAsLargeInt(v);
  type_ = ftInteger;
}

void Param::SetAsLargeInt(int64_t v) {
  Clear();
  type_ = ftLargeint;
  null_ = false;
  i_ = v;
  // Both slots are filled so that AsFloat also reads an integer parameter.
  f_ = static_cast<double>(v);
}

void Param::SetAsFloat(double v) {
  Clear();
  type_ = ftFloat;
  null_ = false;
  f_ = v;
  // Converts toward zero: 2.9 gives 2 and -2.9 gives -2.
  i_ = v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : 0;  // NaN and huge values have no integer
}

void Param::SetAsDate(double v) {
  SetAsFloat(v);
  type_ = ftDate;
}

void Param::SetAsTime(double v) {
  SetAsFloat(v);
  type_ = ftTime;
}

void Param::SetAsDateTime(double v) {
  SetAsFloat(v);
  type_ = ftDateTime;
}

void Param::SetAsString(std::string_view v) {
  Clear();
  type_ = ftString;
  null_ = false;
  s_.assign(v);
}

void Param::SetAsMemo(std::string_view v) {
  SetAsString(v);
  type_ = ftMemo;
}

void Param::SetAsBlob(std::string_view bytes) {
  SetAsString(bytes);
  type_ = ftBlob;
}

Param& Params::Items(int32_t index) {
  if (index < 0 || index >= Count()) {
    throw Error("parameter index " + std::to_string(index) + " out of range (" + std::to_string(Count()) +
                " parameters)");
  }
  return items_[static_cast<size_t>(index)];
}

// Reuses the range check of the non-const overload; nothing is changed through the cast.
const Param& Params::Items(int32_t index) const { return const_cast<Params*>(this)->Items(index); }

Param* Params::FindParam(std::string_view name) {
  for (Param& p : items_) {
    if (SameTextWin1251(p.Name(), name)) return &p;
  }
  return nullptr;
}

Param& Params::Add(std::string name) { return items_.emplace_back(std::move(name)); }

}  // namespace velkor::dac
