// RowBlock: the rows a streaming row set holds, as cells of bytes in one
// buffer, so that a block costs a few allocations however many rows it
// has. Drivers store values in their wire or native form and decode them
// when read. Cells stay zero-terminated, as client libraries hand out text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velkor::dac {

class RowBlock {
 public:
  explicit RowBlock(size_t columns) : columns_(columns) {}

  size_t Columns() const { return columns_; }
  size_t Rows() const { return rows_; }
  void Clear();

  // A row is its Columns() cells added in order, then EndRow.
  void AddCell(const char* bytes, size_t length) {
    cells_.push_back({static_cast<int64_t>(bytes_.size()), static_cast<int64_t>(length)});
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    bytes_.push_back('\0');
  }
  void AddNull() { cells_.push_back({-1, 0}); }
  void EndRow() { ++rows_; }
  // Appends a copy of one row of another block of as many columns.
  void AddRow(const RowBlock& from, size_t row);

  bool IsNull(size_t row, int32_t column) const { return Cell(row, column).offset < 0; }
  // The bytes of a non-null cell.
  std::string_view Bytes(size_t row, int32_t column) const {
    const CellRef& c = Cell(row, column);
    return {bytes_.data() + c.offset, static_cast<size_t>(c.length)};
  }

 private:
  struct CellRef {
    int64_t offset;  // into bytes_; -1 for null
    int64_t length;
  };
  const CellRef& Cell(size_t row, int32_t column) const {
    return cells_[row * columns_ + static_cast<size_t>(column)];
  }

  size_t columns_;
  size_t rows_ = 0;
  std::vector<char> bytes_;
  std::vector<CellRef> cells_;
};

}  // namespace velkor::dac
