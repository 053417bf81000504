// Row sets of the ODBC driver.
//
// OdbcCursor fetches the rows of one executed statement: every column is
// bound to a row-wise staging buffer and rows come in arrays of up to 256
// (SQL_ATTR_ROW_ARRAY_SIZE) where the driver allows it; a value longer than
// its buffer is read again whole with SQLGetData, and so are columns the
// driver cannot hand out both bound and through SQLGetData. Fetched rows
// are copied into a RowBlock, so that what a row set holds is compact and
// independent of the statement.
//
// OdbcResultRows holds a whole result, read when the statement ran.
// OdbcStreamRows holds one block at a time; on a connection that runs one
// statement at a time it is read ahead before another statement runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dac/Driver.h"
#include "dac/RowBlock.h"
#include "dac/odbc/OdbcTypes.h"
#include "util/Error.h"

namespace velkor::dac::odbc {

class OdbcConnection;

// One statement handle of a connection, shared by the statement cache and
// the row set reading from it. The last holder frees it while the
// connection still has it; once the connection is closed or found broken,
// SQLDisconnect frees it with the connection (freeing it again would touch
// freed memory of the driver manager).
class OdbcStatement {
 public:
  OdbcStatement(OdbcConnection& connection, SQLHSTMT handle);
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;
  SQLHSTMT Handle() const { return handle_; }

 private:
  OdbcConnection& connection_;
  uint64_t generation_;  // of the connection when it was allocated
  SQLHSTMT handle_;
};
using StatementRef = std::shared_ptr<OdbcStatement>;

// The open cursor of one statement handle. Used under the connection lock.
class OdbcCursor {
 public:
  // Describes the result's columns and binds them.
  OdbcCursor(OdbcConnection& connection, SQLHSTMT statement);
  // Closes the cursor when the connection still has it: the statement
  // handle may run again and must point into no buffer of this cursor.
  ~OdbcCursor();
  OdbcCursor(const OdbcCursor&) = delete;
  OdbcCursor& operator=(const OdbcCursor&) = delete;
  const std::vector<ColumnInfo>& Infos() const { return infos_; }
  const OdbcColumn& Column(int32_t column) const { return columns_[static_cast<size_t>(column)]; }
  // Appends up to maxRows rows to block; answers their number, 0 at the
  // end of the result. Raises the driver's error.
  size_t Fetch(RowBlock& block, size_t maxRows);
  // Reads the rest of the result and drops it, then closes the cursor, so
  // that a statement that changes data row by row runs to its end.
  void Drain();
  void Close();

 private:
  struct Slot {
    size_t indicator = 0;  // offsets in a staging record
    size_t value = 0;
    bool bound = false;
  };
  void Describe();
  void Plan();
  void Bind(size_t arrayRows);
  // Copies staged row `row` into block, reading long values whole.
  void Take(RowBlock& block, size_t row);
  // The whole value of a column of the current row (SQLGetData).
  void ReadWhole(RowBlock& block, size_t column);
  SQLLEN& Indicator(size_t row, size_t column) {
    return *reinterpret_cast<SQLLEN*>(staging_.data() + row * record_ + slots_[column].indicator);
  }
  const char* ValueAt(size_t row, size_t column) const {
    return staging_.data() + row * record_ + slots_[column].value;
  }

  OdbcConnection& connection_;
  uint64_t generation_;  // of the connection when the statement ran
  SQLHSTMT statement_;
  bool closed_ = false;
  std::vector<OdbcColumn> columns_;
  std::vector<ColumnInfo> infos_;
  std::vector<Slot> slots_;
  size_t record_ = 0;       // bytes of one staging record
  size_t arrayRows_ = 0;    // rows asked of each SQLFetch; 1 when the driver fetches row by row
  size_t boundArray_ = 0;   // array size the columns are bound for
  bool wholeByPosition_ = false;  // a long value of an array row is read after SQLSetPos
  std::vector<char> staging_;
  std::vector<SQLUSMALLINT> status_;
  SQLULEN fetched_ = 0;
  size_t pending_ = 0;  // staged rows not yet taken
  size_t next_ = 0;     // the first of them
  bool ended_ = false;
  std::string piece_;   // SQLGetData buffer
};

class OdbcResultRows final : public RowSet {
 public:
  // Reads every row of the cursor's result.
  OdbcResultRows(OdbcConnection& connection, OdbcCursor& cursor);

  const std::vector<ColumnInfo>& Columns() const override { return infos_; }
  bool Complete() const override { return true; }
  size_t HeldRows() const override { return rows_.Rows(); }
  size_t BufferedRows() const override { return rows_.Rows(); }
  size_t FetchBlock(size_t) override { return 0; }
  bool IsNull(size_t row, int32_t column) const override { return rows_.IsNull(row, column); }
  Value Get(size_t row, int32_t column, std::string& scratch) const override;

 private:
  std::vector<OdbcColumn> columns_;
  std::vector<ColumnInfo> infos_;
  RowBlock rows_;
  bool utf8_;
};

class OdbcStreamRows final : public RowSet {
 public:
  // Reads from the cursor of the statement until the result ends.
  OdbcStreamRows(OdbcConnection& connection, StatementRef statement);
  ~OdbcStreamRows() override;

  const std::vector<ColumnInfo>& Columns() const override { return cursor_.Infos(); }
  bool Complete() const override { return false; }
  size_t HeldRows() const override { return block_.Rows(); }
  size_t BufferedRows() const override { return block_.Rows() + ahead_.Rows() - aheadTaken_; }
  size_t FetchBlock(size_t maxRows) override;
  bool IsNull(size_t row, int32_t column) const override { return block_.IsNull(row, column); }
  Value Get(size_t row, int32_t column, std::string& scratch) const override;
  void ReadAhead() override;

 private:
  // Appends up to maxRows rows (read ahead first) to block.
  size_t NextRows(RowBlock& block, size_t maxRows);
  // The result has ended or is abandoned (drain: read to its end first):
  // closes the cursor and lets the statement go.
  void Finish(bool drain);
  bool Attached() const;

  OdbcConnection& connection_;
  uint64_t generation_;  // of the connection when the statement ran
  StatementRef statement_;  // released when the result ends
  OdbcCursor cursor_;
  bool finished_ = false;
  RowBlock block_;  // the current block
  RowBlock first_;  // the first row of the next block, read before the current one goes
  RowBlock ahead_;  // rows read ahead; those before aheadTaken_ are consumed
  size_t aheadTaken_ = 0;
  std::optional<Error> deferred_;  // met while reading ahead; raised after the rows before it
  bool utf8_;
};

}  // namespace velkor::dac::odbc
