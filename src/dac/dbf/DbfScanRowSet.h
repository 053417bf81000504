// DbfScanRowSet: the rows of a plain scan of one table (DbfStatements.h,
// ParsePlainSelect) read straight from the table file, without SQLite.
//
// Columns and values are those SQLite's path answers for the same select
// (declared types as DbfTypes.h gives them, deleted records left out), but
// records are decoded into the held block as they are fetched, texts as
// the Windows-1251 bytes they are stored as, memos through the reader's
// window. A complete set reads every live record when it is made; a
// streaming one reads a block per fetch and holds the table until the end
// of its result. The record count is read once, when the set is made, and
// the records read as they were then, whatever the connection writes under
// the scan (DbfTable::Reader::Snapshot).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dac/Driver.h"
#include "dac/dbf/codec/DbfTable.h"
#include "dac/sqlite/SqliteConnection.h"
#include "dac/sqlite/SqliteTypes.h"

namespace velkor::dac::dbf {

class DbfScanRowSet final : public RowSet {
 public:
  // fields: indexes into table's fields, one per column.
  DbfScanRowSet(const sqlite::SqliteConnection& connection, std::shared_ptr<DbfTable> table,
                std::vector<size_t> fields, bool streaming);

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Complete() const override { return !streaming_; }
  size_t HeldRows() const override { return rows_; }
  size_t BufferedRows() const override { return rows_; }
  size_t FetchBlock(size_t maxRows) override;
  bool IsNull(size_t row, int32_t column) const override { return Cell(row, column).kind == Value::Null; }
  Value Get(size_t row, int32_t column, std::string&) const override;

 private:
  struct Column {
    DbfField field;
    size_t index;  // into the table's fields
    sqlite::Decoder decoder;
  };
  // A decoded value; texts and bytes in bytes_.
  struct CellValue {
    union {
      int64_t i;
      double f;
      size_t offset;
    };
    uint32_t length;
    Value::Kind kind;
  };

  // Moves to the next live record; false at the end (the table is let go).
  bool Advance();
  // Decodes the current record and the live ones after it into a new
  // block, up to maxRows.
  void ReadBlock(size_t maxRows);
  void AddRecord(const char* rec);
  void AddValue(const Value& v);
  void Finish();
  const CellValue& Cell(size_t row, int32_t column) const {
    return cells_[row * columns_.size() + static_cast<size_t>(column)];
  }

  const sqlite::SqliteConnection& connection_;
  uint64_t generation_;
  bool streaming_;
  std::shared_ptr<DbfTable> table_;       // null once the result has ended
  std::optional<DbfTable::Reader> reader_;  // reads table_
  uint32_t count_;                        // records of the table when the scan began
  uint32_t next_ = 0;                     // the current record
  const char* record_ = nullptr;          // its bytes in the reader's window; null before the first
  std::vector<Column> columns_;
  std::vector<ColumnInfo> infos_;
  size_t rows_ = 0;
  std::vector<CellValue> cells_;
  std::string bytes_;
};

}  // namespace velkor::dac::dbf
