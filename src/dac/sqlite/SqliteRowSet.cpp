/*
 * Copies the rows of one stepped SQLite statement into SqliteRowBlock buffers and serves them as a
 * RowSet. The constructor describes the columns while the statement stands on its first row or at
 * its end; a complete set then copies every row, a streaming one copies a block per FetchBlock.
 * Step finishes the statement itself at the end or on error, and Finish resets it and drops its
 * share, after which it must not be stepped.
 */
#include "dac/sqlite/SqliteRowSet.h"

#include <cstring>

#include "dac/ClientText.h"
#include "dac/sqlite/SqliteConnection.h"
#include "util/Win1251.h"

namespace velkor::dac::sqlite {

// clear keeps the capacity of both buffers for the next block.
void SqliteRowBlock::Clear() {
  rows_ = 0;
  cells_.clear();
  bytes_.clear();
}

void SqliteRowBlock::Add(sqlite3_stmt* st) {
  // Cells are stored row by row, columns_ to a row, matching Cell's index row * columns_ + column.
  for (size_t k = 0; k < columns_; ++k) {
    const int c = static_cast<int>(k);
    CellRef cell{};
    cell.type = sqlite3_column_type(st, c);
    switch (cell.type) {
      case SQLITE_INTEGER: cell.i = sqlite3_column_int64(st, c); break;
      case SQLITE_FLOAT: cell.f = sqlite3_column_double(st, c); break;
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        const std::string_view text(p, static_cast<size_t>(sqlite3_column_bytes(st, c)));
        // An offset rather than a pointer survives bytes_ reallocating as rows are added; length
        // is the size after conversion to Windows-1251.
        cell.offset = bytes_.size();
        if (IsAscii(text)) bytes_.append(text);
        else bytes_ += Utf8ToWin1251(text);
        cell.length = static_cast<uint32_t>(bytes_.size() - cell.offset);
        break;
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
        cell.offset = bytes_.size();
        cell.length = static_cast<uint32_t>(sqlite3_column_bytes(st, c));
        // A zero-length blob comes back as a null pointer, hence the empty fallback.
        bytes_.append(p ? p : "", cell.length);
        break;
      }
      default: break;
    }
    cells_.push_back(cell);
  }
  ++rows_;
}

Value SqliteRowBlock::Get(size_t row, int32_t column, Decoder decoder) const {
  const CellRef& c = Cell(row, column);
  switch (c.type) {
    case SQLITE_INTEGER: return DecodeStored(decoder, c.type, c.i, 0, {});
    case SQLITE_FLOAT: return DecodeStored(decoder, c.type, 0, c.f, {});
    case SQLITE_TEXT: case SQLITE_BLOB:
      return DecodeStored(decoder, c.type, 0, 0, {bytes_.data() + c.offset, c.length});
    default: return {};
  }
}

// The first row's storage class types columns with no declared type; without a row SQLITE_NULL is
// passed.
SqliteRowSet::SqliteRowSet(SqliteConnection& connection, SharedStatement statement, int step, bool streaming)
    : connection_(connection),
      statement_(std::move(statement)),
      generation_(connection.Generation()),
      streaming_(streaming),
      onRow_(step == SQLITE_ROW),
      block_(static_cast<size_t>(sqlite3_column_count(statement_->Get()))) {
  sqlite3_stmt* st = statement_->Get();
  const int n = sqlite3_column_count(st);
  for (int k = 0; k < n; ++k) {
    SqliteColumn c = DescribeColumn(sqlite3_column_decltype(st, k),
                                    onRow_ ? sqlite3_column_type(st, k) : SQLITE_NULL);
    c.info.name = Utf8ToWin1251(sqlite3_column_name(st, k));
    infos_.push_back(std::move(c.info));
    decoders_.push_back(c.decoder);
    // Only columns taken straight from a table have these names; expressions get empty ones, for
    // which ColumnRequired answers false.
    const char* table = sqlite3_column_table_name(st, k);
    const char* origin = sqlite3_column_origin_name(st, k);
    origins_.emplace_back(table ? table : "", origin ? origin : "");
  }
  // Without a row the statement is let go at once; a complete set copies the current row, then
  // steps until Step reaches the end and finishes.
  if (!onRow_) {
    Finish();
  } else if (!streaming_) {
    try {
      do {
        block_.Add(statement_->Get());
      } while (Step());
    } catch (...) {
      Finish();
      throw;
    }
  }
}

SqliteRowSet::~SqliteRowSet() { Finish(); }

void SqliteRowSet::Finish() {
  if (!statement_) return;
  statement_->Rest();
  statement_.reset();
}

bool SqliteRowSet::Step() {
  const int rc = sqlite3_step(statement_->Get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    Finish();
    return false;
  }
  Error error = connection_.StatementError(statement_->Get(), rc);
  Finish();
  throw error;
}

size_t SqliteRowSet::FetchBlock(size_t maxRows) {
  if (!streaming_ || !statement_) return 0;
  // A Disconnect or reconnect since this set was made changed the generation, and the old
  // statement must not be stepped.
  if (generation_ != connection_.Generation()) {
    Finish();
    throw connection_.LostError("the connection was closed while a query read its rows");
  }
  // The current block stays until a next row exists, so that the last row
  // remains readable at the end of the result.
  connection_.StartTimer();
  // onRow_ means the constructor's row is still uncopied, so the first call with maxRows 100
  // copies it plus up to 99 stepped rows; later calls step first.
  if (!onRow_ && !Step()) return 0;
  onRow_ = false;
  block_.Clear();
  do {
    block_.Add(statement_->Get());
  } while (block_.Rows() < maxRows && Step());
  return block_.Rows();
}

bool SqliteRowSet::ColumnRequired(int32_t column) {
  const auto& [table, origin] = origins_[static_cast<size_t>(column)];
  return !table.empty() && connection_.NotNull(table, origin);
}

}  // namespace velkor::dac::sqlite
