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
// statement at a time it is read ahead into a spill before another
// statement runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dac/Driver.h"
#include "dac/RowBlock.h"
#include "dac/RowSpill.h"
#include "dac/odbc/OdbcTypes.h"
#include "util/Error.h"

namespace velkor::dac::odbc {

class OdbcConnection;

// The columns of a result as row sets read them; shared by a plan and the
// row sets made with it.
struct OdbcColumns {
  std::vector<OdbcColumn> columns;
  std::vector<ColumnInfo> infos;
};

// How a statement's result is fetched: its columns, which of them are
// bound, and the staging records they are bound to (row-wise). Made when a
// statement first answers rows and kept with its handle while later runs
// answer columns of the same count and types, so that a statement run again
// is neither described nor bound again.
//
// A value longer than its buffer is read again whole with SQLGetData, which
// the driver must allow on bound columns (SQL_GD_BOUND), and for a row of
// an array after SQLSetPos (SQL_GD_BLOCK); otherwise rows come one by one,
// and without SQL_GD_BOUND texts and bytes are not bound at all.
class OdbcResultPlan {
 public:
  // Describes the current result of the statement and binds it.
  OdbcResultPlan(OdbcConnection& connection, SQLHSTMT statement);
  OdbcResultPlan(const OdbcResultPlan&) = delete;
  OdbcResultPlan& operator=(const OdbcResultPlan&) = delete;

  // Whether the statement's current result has count columns of the types
  // this plan was made for.
  bool Fits(SQLHSTMT statement, SQLSMALLINT count) const;
  const std::shared_ptr<const OdbcColumns>& Columns() const { return columns_; }
  const OdbcColumn& Column(size_t column) const { return columns_->columns[column]; }
  bool Bound(size_t column) const { return slots_[column].bound; }
  // Rows one SQLFetch asks for now, and at most.
  size_t ArrayRows() const { return arrayRows_; }
  size_t MostRows() const { return mostRows_; }
  // A long value in an array row is read after SQLSetPos to the row.
  bool WholeByPosition() const { return arrayRows_ > 1; }
  // Room for rows staged rows, bound again; the driver may grant fewer.
  void Stage(size_t rows);

  // What the last SQLFetch staged.
  size_t Fetched() const { return static_cast<size_t>(fetched_); }
  bool RowFailed(size_t row) const { return status_[row] == SQL_ROW_ERROR; }
  SQLLEN Indicator(size_t row, size_t column) const {
    SQLLEN length;
    std::memcpy(&length, staging_.get() + row * record_ + slots_[column].indicator, sizeof length);
    return length;
  }
  const char* ValueAt(size_t row, size_t column) const {
    return staging_.get() + row * record_ + slots_[column].value;
  }

 private:
  struct Slot {
    size_t indicator = 0;  // offsets in a staging record
    size_t value = 0;
    bool bound = false;
  };
  // The statement's result columns, described.
  std::shared_ptr<const OdbcColumns> Describe();
  void Lay();

  OdbcConnection& connection_;
  SQLHSTMT statement_;
  std::vector<SQLSMALLINT> types_;  // SQL types as described
  std::shared_ptr<const OdbcColumns> columns_;
  std::vector<Slot> slots_;
  size_t record_ = 0;     // bytes of one staging record
  size_t arrayRows_ = 0;  // rows asked of each SQLFetch; 1 when the driver fetches row by row
  size_t mostRows_ = 0;   // rows the staging may grow to
  std::unique_ptr<char[]> staging_;  // arrayRows_ records; bound
  std::vector<SQLUSMALLINT> status_;  // bound as the row status array
  SQLULEN fetched_ = 0;               // bound as the rows-fetched count
};

// One statement handle of a connection, shared by the statement cache and
// the row set reading from it, with the plan of its last result. The last
// holder frees it while the connection still has it; once the connection
// is closed or found broken, SQLDisconnect frees it with the connection
// (freeing it again would touch freed memory of the driver manager).
class OdbcStatement {
 public:
  OdbcStatement(OdbcConnection& connection, SQLHSTMT handle);
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;
  SQLHSTMT Handle() const { return handle_; }
  // The plan of the current result, kept from the last run when it fits.
  OdbcResultPlan& Plan(SQLSMALLINT count);

 private:
  OdbcConnection& connection_;
  uint64_t generation_;  // of the connection when it was allocated
  SQLHSTMT handle_;
  std::unique_ptr<OdbcResultPlan> plan_;
};
using StatementRef = std::shared_ptr<OdbcStatement>;

// The open cursor of one statement: reads its rows through the statement's
// plan and closes the cursor when done. Used under the connection lock.
class OdbcCursor {
 public:
  // count: the result's columns (SQLNumResultCols).
  OdbcCursor(OdbcConnection& connection, OdbcStatement& statement, SQLSMALLINT count);
  // Closes the cursor while the connection still has it.
  ~OdbcCursor();
  OdbcCursor(const OdbcCursor&) = delete;
  OdbcCursor& operator=(const OdbcCursor&) = delete;
  const std::shared_ptr<const OdbcColumns>& Columns() const { return plan_.Columns(); }
  const OdbcColumn& Column(int32_t column) const { return plan_.Column(static_cast<size_t>(column)); }
  // Appends up to maxRows rows to block; answers their number, 0 at the
  // end of the result. Raises the driver's error.
  size_t Fetch(RowBlock& block, size_t maxRows);
  // Reads the rest of the result and drops it, then closes the cursor, so
  // that a statement that changes data row by row runs to its end.
  void Drain();
  void Close();

 private:
  // Copies staged row `row` into block, reading long values whole.
  void Take(RowBlock& block, size_t row);
  // The whole value of a column of the current row (SQLGetData).
  void ReadWhole(RowBlock& block, size_t column);

  OdbcConnection& connection_;
  uint64_t generation_;  // of the connection when the statement ran
  SQLHSTMT statement_;
  OdbcResultPlan& plan_;  // the statement's; lives as long as the statement
  bool closed_ = false;
  size_t pending_ = 0;  // staged rows not yet taken
  size_t next_ = 0;     // the first of them
  bool grow_ = false;   // the last fetch filled its array: stage more rows next
  bool ended_ = false;
  std::string piece_;   // SQLGetData buffer
};

class OdbcResultRows final : public RowSet {
 public:
  // Reads every row of the cursor's result.
  OdbcResultRows(OdbcConnection& connection, OdbcCursor& cursor);

  const std::vector<ColumnInfo>& Columns() const override { return columns_->infos; }
  bool Complete() const override { return true; }
  size_t HeldRows() const override { return rows_.Rows(); }
  size_t BufferedRows() const override { return rows_.Rows(); }
  size_t FetchBlock(size_t) override { return 0; }
  bool IsNull(size_t row, int32_t column) const override { return rows_.IsNull(row, column); }
  Value Get(size_t row, int32_t column, std::string& scratch) const override;

 private:
  std::shared_ptr<const OdbcColumns> columns_;
  RowBlock rows_;
  bool utf8_;
};

class OdbcStreamRows final : public RowSet {
 public:
  // Reads from the cursor of the statement, whose result has count
  // columns, until the result ends.
  OdbcStreamRows(OdbcConnection& connection, StatementRef statement, SQLSMALLINT count);
  ~OdbcStreamRows() override;

  const std::vector<ColumnInfo>& Columns() const override { return columns_->infos; }
  bool Complete() const override { return false; }
  size_t HeldRows() const override { return block_.Rows(); }
  size_t BufferedRows() const override { return block_.Rows(); }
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
  OdbcCursor cursor_;       // reads while the result has not ended
  std::shared_ptr<const OdbcColumns> columns_;
  bool finished_ = false;
  RowBlock block_;  // the current block
  RowBlock first_;  // the first row of the next block, read before the current one goes
  RowSpill ahead_;  // rows read ahead to free the connection, not yet taken
  std::optional<Error> deferred_;  // met while reading ahead; raised after the rows before it
  bool utf8_;
};

}  // namespace velkor::dac::odbc
