// PgTypes: PostgreSQL types as field kinds, result texts as values, and
// parameters as typed libpq parameters.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "dac/Driver.h"

namespace velkor::dac::pg {

// How the text of one result column becomes a Value.
enum class Decoder : uint8_t { Integer, Float, Numeric, Boolean, Text, FixedText, Bytea, DateTime, Uuid };

struct PgColumn {
  ColumnInfo info;
  Decoder decoder = Decoder::Text;
};

// The columns of a result; names converted from UTF-8 when utf8.
std::vector<PgColumn> DescribeColumns(const PGresult* result, bool utf8);

// One non-null value of text format. Text is converted from UTF-8 into
// scratch when utf8 (pure ASCII needs no conversion). The common kinds are
// decoded inline: this runs for every value read.
Value DecodeOtherValue(Decoder decoder, const char* text, int length, bool utf8, std::string& scratch);

inline Value DecodeValue(Decoder decoder, const char* text, int length, bool utf8, std::string& scratch) {
  const char* end = text + length;
  if (decoder == Decoder::Integer) {
    int64_t v;
    const auto r = std::from_chars(text, end, v);
    if (r.ec == std::errc() && r.ptr == end) return {Value::Integer, v, 0, {}};
  } else if (decoder == Decoder::Float) {
    double v;
    const auto r = std::from_chars(text, end, v);
    if (r.ec == std::errc() && r.ptr == end) return {Value::Float, 0, v, {}};
  } else if (decoder == Decoder::Text && !utf8) {
    return {Value::Text, 0, 0, {text, static_cast<size_t>(length)}};
  }
  return DecodeOtherValue(decoder, text, length, utf8, scratch);
}

// The parameters of one statement as libpq takes them: binary numbers,
// dates and bytes with explicit types; texts as text of unknown type, so
// that the server infers their type from the statement. Bound again for
// every run of a statement, in place: arrays and value buffers are kept.
class PgParams {
 public:
  PgParams() = default;
  PgParams(const std::vector<const Param*>& params, bool utf8) { Bind(params, utf8); }
  void Bind(const std::vector<const Param*>& params, bool utf8);
  int Count() const { return static_cast<int>(types_.size()); }
  const Oid* Types() const { return types_.data(); }
  const char* const* Values() const { return values_.data(); }
  const int* Lengths() const { return lengths_.data(); }
  const int* Formats() const { return formats_.data(); }
  // Whether some parameter's type is left to the server (texts).
  bool InferredTypes() const { return inferred_; }
  // The type list as bytes, part of the prepared-statement key.
  std::string_view TypeKey() const {
    return {reinterpret_cast<const char*>(types_.data()), types_.size() * sizeof(Oid)};
  }

 private:
  // Encodes the k-th parameter into storage_[k].
  void Set(size_t k, const Param& p, bool utf8);

  std::vector<Oid> types_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
  std::vector<std::string> storage_;  // encoded values; sized before values_ points into them
  bool inferred_ = false;
};

}  // namespace velkor::dac::pg
