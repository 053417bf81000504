// SqliteRowSet: the rows of one SQLite statement.
//
// A complete row set steps its statement to the end when it is made and
// lets go of the statement at once; a streaming one holds one block of
// rows and steps on when the layer fetches the next block, keeping the
// statement (and SQLite's read transaction) until the end of the result or
// its own end. Values are copied out of SQLite as rows are stepped, texts
// converted to Windows-1251 on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "dac/Driver.h"
#include "dac/sqlite/SqliteStatement.h"
#include "dac/sqlite/SqliteTypes.h"

namespace velkor::dac::sqlite {

class SqliteConnection;

// Rows of stored values: fixed cells, texts and blobs in one buffer.
class SqliteRowBlock {
 public:
  explicit SqliteRowBlock(size_t columns) : columns_(columns) {}
  size_t Rows() const { return rows_; }
  void Clear();
  // Copies the current row of statement.
  void Add(sqlite3_stmt* statement);
  int Type(size_t row, int32_t column) const { return Cell(row, column).type; }
  Value Get(size_t row, int32_t column, Decoder decoder) const;

 private:
  struct CellRef {
    union {
      int64_t i;
      double f;
      uint64_t offset;  // texts and blobs: into bytes_
    };
    uint32_t length;
    int type;  // storage class
  };
  const CellRef& Cell(size_t row, int32_t column) const { return cells_[row * columns_ + static_cast<size_t>(column)]; }

  size_t columns_;
  size_t rows_ = 0;
  std::vector<CellRef> cells_;
  std::string bytes_;
};

class SqliteRowSet final : public RowSet {
 public:
  // statement stands on its first row (stepped once, answering step).
  SqliteRowSet(SqliteConnection& connection, SharedStatement statement, int step, bool streaming);
  ~SqliteRowSet() override;

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Complete() const override { return !streaming_; }
  size_t HeldRows() const override { return block_.Rows(); }
  size_t BufferedRows() const override { return block_.Rows(); }
  size_t FetchBlock(size_t maxRows) override;
  bool IsNull(size_t row, int32_t column) const override { return block_.Type(row, column) == SQLITE_NULL; }
  Value Get(size_t row, int32_t column, std::string&) const override {
    return block_.Get(row, column, decoders_[static_cast<size_t>(column)]);
  }
  bool ColumnRequired(int32_t column) override;

 private:
  // Steps to the next row; false at the end (the statement is let go).
  bool Step();
  void Finish();

  SqliteConnection& connection_;
  SharedStatement statement_;  // shared with the statement cache; null once the result has ended
  uint64_t generation_;
  bool streaming_;
  bool onRow_;  // the statement stands on a row not yet copied
  std::vector<ColumnInfo> infos_;
  std::vector<Decoder> decoders_;
  std::vector<std::pair<std::string, std::string>> origins_;  // table and column of each, UTF-8
  SqliteRowBlock block_;
};

}  // namespace velkor::dac::sqlite
