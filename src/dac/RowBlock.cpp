/*
 * Empties a block so it can be reused, and copies one row of another block cell by cell, keeping
 * nulls as nulls.
 */
#include "dac/RowBlock.h"

namespace velkor::dac {

void RowBlock::Clear() {
  rows_ = 0;
  bytes_.clear();
  cells_.clear();
}

void RowBlock::AddRow(const RowBlock& from, size_t row) {
  for (size_t k = 0; k < columns_; ++k) {
    const auto c = static_cast<int32_t>(k);
    if (from.IsNull(row, c)) {
      AddNull();
    } else {
      const std::string_view bytes = from.Bytes(row, c);
      AddCell(bytes.data(), bytes.size());
    }
  }
  EndRow();
}

}  // namespace velkor::dac
