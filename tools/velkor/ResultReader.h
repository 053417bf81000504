// The columns of an open result and the cells of its current row, read
// through the field values of the query object: one live value per column,
// taken once and read again on every row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ComPtr.h"

namespace velkor::shell {

struct Column {
  std::string name;  // Windows-1251
  int32_t type = 0;  // the value type code the field reports
};

struct Cell {
  bool null = false;
  std::string text;  // Windows-1251; see ValueText.h for the forms
};

// Integer and float columns: right-aligned, bare numbers in JSON.
bool IsNumberType(int32_t type);

class ResultReader {
 public:
  // Throws std::runtime_error when a field cannot be had.
  explicit ResultReader(ISqlQuery& query);

  const std::vector<Column>& Columns() const { return columns_; }
  // The current row; cells keep their buffers from row to row. Throws
  // std::runtime_error naming the column whose value cannot be read.
  void Read(std::vector<Cell>& cells);

 private:
  void ReadCell(size_t index, Cell& cell);
  void ReadText(IVariant& value, std::string& text);

  std::vector<Column> columns_;
  std::vector<ComPtr<IVariant>> values_;  // live views; valid while the query is
};

}  // namespace velkor::shell
