/*
 * Describes and binds a statement's result, then copies its rows out. OdbcResultPlan lays each row
 * as a staging record of 8-aligned (indicator, value) slots and binds it row-wise. OdbcStatement
 * keeps that plan across runs while the result's types match. OdbcCursor fetches arrays through
 * the plan into RowBlocks, rereading long or unbound values with SQLGetData. OdbcResultRows drains
 * a cursor at once, while OdbcStreamRows takes blocks on demand, can move the rest into a spill,
 * and checks the connection's generation before touching handles that a disconnect may have freed.
 */
#include "dac/odbc/OdbcRowSet.h"

#include <algorithm>
#include <limits>

#include "dac/odbc/OdbcConnection.h"

namespace velkor::dac::odbc {

namespace {

constexpr size_t kArrayRows = 256;           // rows asked of one SQLFetch at most
constexpr size_t kFirstArrayRows = 8;        // of the first SQLFetch, so that one-row results stay cheap
constexpr size_t kStagingBytes = 1 << 20;    // staging records stay within this
constexpr SQLLEN kFirstPiece = 64 * 1024;    // SQLGetData reads a long value from this size on
constexpr size_t kAheadRows = 256;           // rows read ahead at a time on their way to the spill

// Rounds up to a multiple of 8, e.g. 13 gives 16 and 16 stays 16.
size_t Align8(size_t n) { return (n + 7) & ~size_t{7}; }

// SQLSetStmtAttr takes integer values in its pointer argument, so a count is cast to it.
SQLPOINTER Number(size_t n) { return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)); }

}  // namespace

OdbcResultPlan::OdbcResultPlan(OdbcConnection& connection, SQLHSTMT statement)
    : connection_(connection), statement_(statement) {
  // The earlier plan's staging is freed before this one is made, so its bindings must not remain.
  SQLFreeStmt(statement_, SQL_UNBIND);  // what an earlier plan bound
  columns_ = Describe();
  Lay();
}

std::shared_ptr<const OdbcColumns> OdbcResultPlan::Describe() {
  auto columns = std::make_shared<OdbcColumns>();
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(statement_, &count))) throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
  for (SQLUSMALLINT k = 1; k <= count; ++k) {
    ColumnDescription d;
    std::vector<SQLCHAR> name(256);
    SQLSMALLINT length = 0;
    // A name that did not fit comes back with its full length; the buffer grows to it and the call
    // repeats, e.g. a 300-byte name becomes a 301-byte buffer on the second pass.
    for (;;) {
      const SQLRETURN r = SQLDescribeCol(statement_, k, name.data(), static_cast<SQLSMALLINT>(name.size()), &length,
                                         &d.sqlType, &d.size, &d.digits, &d.nullable);
      if (!SQL_SUCCEEDED(r)) throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
      if (static_cast<size_t>(length) < name.size()) break;
      name.resize(static_cast<size_t>(length) + 1);
    }
    d.name.assign(reinterpret_cast<const char*>(name.data()), static_cast<size_t>(length));
    // Some drivers describe every column as nullable and tell NOT NULL
    // only through the descriptor field (SQLite's).
    SQLLEN nullable = d.nullable;
    // On failure the value from SQLDescribeCol stands.
    if (SQL_SUCCEEDED(SQLColAttribute(statement_, k, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable))) {
      d.nullable = static_cast<SQLSMALLINT>(nullable);
    }
    if (d.sqlType == SQL_SMALLINT || d.sqlType == SQL_INTEGER || d.sqlType == SQL_BIGINT) {
      SQLLEN isUnsigned = SQL_FALSE;
      // A failed query leaves SQL_FALSE, so the column counts as signed.
      SQLColAttribute(statement_, k, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
      d.isUnsigned = isUnsigned == SQL_TRUE;
    }
    // Fits compares later results against these.
    types_.push_back(d.sqlType);
    columns->columns.push_back(DescribeColumn(d, connection_.Utf8()));
    columns->infos.push_back(columns->columns.back().info);
  }
  return columns;
}

void OdbcResultPlan::Lay() {
  const std::vector<OdbcColumn>& columns = columns_->columns;
  const SQLUINTEGER gd = connection_.GetDataExtensions();
  const bool variable = std::any_of(columns.begin(), columns.end(), [](const OdbcColumn& c) { return c.variable; });
  const bool boundWhole = (gd & SQL_GD_BOUND) != 0;
  bool afterUnbound = false;  // without SQL_GD_ANY_COLUMN, nothing is bound after an unbound column
  slots_.resize(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    Slot& s = slots_[k];
    // Once a column is unbound without SQL_GD_ANY_COLUMN, every later one stays unbound. E.g. int,
    // text, int with no SQL_GD_BOUND leaves only the first bound.
    s.bound = (boundWhole || !columns[k].variable) && !afterUnbound;
    afterUnbound = afterUnbound || (!s.bound && !(gd & SQL_GD_ANY_COLUMN));
    if (!s.bound) continue;
    // For a 4-byte column at offset 0: indicator 0, value 8, next record offset Align8(12) = 16.
    s.indicator = record_;
    s.value = record_ + sizeof(SQLLEN);
    record_ = Align8(s.value + static_cast<size_t>(columns[k].buffer));
  }
  // At least 8 keeps the division below and the staging size above zero when nothing is bound.
  record_ = std::max<size_t>(record_, 8);
  // Unbound columns arise only with variable columns and no SQL_GD_BOUND, so such results always
  // come one row at a time.
  const bool arrays = !variable || (boundWhole && (gd & SQL_GD_BLOCK));
  // E.g. 4096-byte records give 256 rows, 16384-byte records 64, and records over 1 MiB 1.
  mostRows_ = arrays ? std::clamp<size_t>(kStagingBytes / record_, 1, kArrayRows) : 1;
  SQLSetStmtAttr(statement_, SQL_ATTR_ROW_BIND_TYPE, Number(record_), 0);
  SQLSetStmtAttr(statement_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
  Stage(std::min(mostRows_, kFirstArrayRows));
}

void OdbcResultPlan::Stage(size_t rows) {
  SQLULEN granted = rows;
  // Anything but SQL_SUCCESS may mean the driver changed the size, so the granted value is read
  // back; if that fails too, one row is assumed.
  if (SQLSetStmtAttr(statement_, SQL_ATTR_ROW_ARRAY_SIZE, Number(rows), 0) != SQL_SUCCESS &&
      !SQL_SUCCEEDED(SQLGetStmtAttr(statement_, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr))) {
    granted = 1;
  }
  arrayRows_ = std::clamp<size_t>(granted, 1, rows);
  // Fewer granted than asked caps growth, so Fetch stops staging larger arrays.
  if (arrayRows_ < rows) mostRows_ = arrayRows_;
  // Not cleared: the driver writes every cell it hands out.
  staging_ = std::make_unique_for_overwrite<char[]>(arrayRows_ * record_);
  status_.assign(arrayRows_, SQL_ROW_SUCCESS);
  // Rebound on every Stage because the staging buffer is replaced.
  SQLSetStmtAttr(statement_, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0);
  const std::vector<OdbcColumn>& columns = columns_->columns;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!slots_[k].bound) continue;
    const SQLRETURN r = SQLBindCol(statement_, static_cast<SQLUSMALLINT>(k + 1), columns[k].cType,
                                   staging_.get() + slots_[k].value, columns[k].buffer,
                                   reinterpret_cast<SQLLEN*>(staging_.get() + slots_[k].indicator));
    if (!SQL_SUCCEEDED(r)) throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
  }
}

bool OdbcResultPlan::Fits(SQLHSTMT statement, SQLSMALLINT count) const {
  // Types are matched by SQL_DESC_CONCISE_TYPE; a failed query counts as a mismatch.
  if (statement != statement_ || static_cast<size_t>(count) != types_.size()) return false;
  for (SQLUSMALLINT k = 1; k <= count; ++k) {
    SQLLEN type = 0;
    if (!SQL_SUCCEEDED(SQLColAttribute(statement, k, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type)) ||
        type != types_[k - 1]) {
      return false;
    }
  }
  return true;
}

OdbcStatement::OdbcStatement(OdbcConnection& connection, SQLHSTMT handle)
    : connection_(connection), generation_(connection.Generation()), handle_(handle) {}

OdbcStatement::~OdbcStatement() {
  if (connection_.Generation() == generation_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

OdbcResultPlan& OdbcStatement::Plan(SQLSMALLINT count) {
  // The old plan is destroyed before the new one unbinds it. If the constructor throws, plan_
  // stays empty and the next call tries afresh.
  if (!plan_ || !plan_->Fits(handle_, count)) {
    plan_.reset();
    plan_ = std::make_unique<OdbcResultPlan>(connection_, handle_);
  }
  return *plan_;
}

OdbcCursor::OdbcCursor(OdbcConnection& connection, OdbcStatement& statement, SQLSMALLINT count)
    : connection_(connection),
      generation_(connection.Generation()),
      statement_(statement.Handle()),
      plan_([&]() -> OdbcResultPlan& {
        // The reference member must be set here; on failure the destructor will not run, so the
        // cursor is closed before the error goes on.
        try {
          return statement.Plan(count);
        } catch (...) {
          SQLFreeStmt(statement.Handle(), SQL_CLOSE);
          throw;
        }
      }()) {}

OdbcCursor::~OdbcCursor() { Close(); }

size_t OdbcCursor::Fetch(RowBlock& block, size_t maxRows) {
  size_t taken = 0;
  while (taken < maxRows) {
    if (pending_ == 0) {
      if (ended_) break;
      const SQLRETURN r = connection_.Wait(statement_, [&] { return SQLFetch(statement_); });
      if (r == SQL_NO_DATA) {
        ended_ = true;
        break;
      }
      if (!SQL_SUCCEEDED(r)) throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
      // The min guards the status and staging arrays against a count larger than the array.
      pending_ = std::min(plan_.Fetched(), plan_.ArrayRows());
      next_ = 0;
      if (pending_ == 0) {
        ended_ = true;
        break;
      }
      // E.g. with MostRows 256, a first fetch returning all 8 rows makes the next fetch ask for
      // 256.
      grow_ = pending_ == plan_.ArrayRows() && plan_.ArrayRows() < plan_.MostRows();
    }
    if (plan_.RowFailed(next_)) throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
    Take(block, next_);
    ++next_;
    --pending_;
    ++taken;
    // A result that filled the first, small array gets the large one.
    if (pending_ == 0 && grow_) plan_.Stage(plan_.MostRows());
  }
  return taken;
}

void OdbcCursor::Take(RowBlock& block, size_t row) {
  // Single-row fetches need no SQLSetPos; array rows are positioned once, before their first
  // SQLGetData.
  bool positioned = !plan_.WholeByPosition();
  const size_t count = plan_.Columns()->columns.size();
  for (size_t k = 0; k < count; ++k) {
    const OdbcColumn& c = plan_.Column(k);
    if (!plan_.Bound(k)) {
      ReadWhole(block, k);
      continue;
    }
    const SQLLEN length = plan_.Indicator(row, k);
    // A char buffer keeps one byte for the terminator: buffer 256 gives room 255, and 256 or
    // SQL_NO_TOTAL sends the value to ReadWhole.
    const SQLLEN room = c.cType == SQL_C_CHAR ? c.buffer - 1 : c.buffer;
    if (length == SQL_NULL_DATA) {
      block.AddNull();
    } else if (!c.variable) {
      block.AddCell(plan_.ValueAt(row, k), static_cast<size_t>(c.buffer));
    } else if (length != SQL_NO_TOTAL && length <= room) {
      block.AddCell(plan_.ValueAt(row, k), static_cast<size_t>(length));
    } else {
      if (!positioned) {
        // SQLSetPos counts rows from 1.
        if (!SQL_SUCCEEDED(SQLSetPos(statement_, static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION,
                                     SQL_LOCK_NO_CHANGE))) {
          throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
        }
        positioned = true;
      }
      ReadWhole(block, k);
    }
  }
  block.EndRow();
}

void OdbcCursor::ReadWhole(RowBlock& block, size_t column) {
  const OdbcColumn& c = plan_.Column(column);
  const SQLLEN terminator = c.cType == SQL_C_CHAR ? 1 : 0;
  // Each truncated piece keeps room bytes, and the next read overwrites the terminator. E.g.
  // 100000 chars: piece 65536 keeps 65535, then piece 100000 − 65535 + 1 = 34466 holds the
  // remaining 34465.
  SQLLEN piece = c.variable ? kFirstPiece : c.buffer;
  piece_.clear();
  for (;;) {
    const size_t at = piece_.size();
    piece_.resize(at + static_cast<size_t>(piece));
    SQLLEN length = 0;
    const SQLRETURN r = connection_.Wait(statement_, [&] {
      return SQLGetData(statement_, static_cast<SQLUSMALLINT>(column + 1), c.cType, piece_.data() + at, piece, &length);
    });
    // Ends the loop with what earlier pieces gathered.
    if (r == SQL_NO_DATA) {
      piece_.resize(at);
      break;
    }
    if (!SQL_SUCCEEDED(r)) throw connection_.DiagError(SQL_HANDLE_STMT, statement_);
    if (length == SQL_NULL_DATA) {
      block.AddNull();
      return;
    }
    if (!c.variable) {
      piece_.resize(at + static_cast<size_t>(c.buffer));
      break;
    }
    const SQLLEN room = piece - terminator;
    if (length != SQL_NO_TOTAL && length <= room) {
      piece_.resize(at + static_cast<size_t>(length));
      break;
    }
    piece_.resize(at + static_cast<size_t>(room));
    // The rest in one more piece when the driver told its length.
    piece = length == SQL_NO_TOTAL ? piece * 2 : length - room + terminator;
  }
  block.AddCell(piece_.data(), piece_.size());
}

void OdbcCursor::Drain() {
  if (closed_ || connection_.Generation() != generation_) return;
  const auto fetch = [&] { return SQLFetch(statement_); };
  const auto more = [&] { return SQLMoreResults(statement_); };
  // Fetched rows are dropped unread; SQLMoreResults then runs every further result to its end.
  while (!ended_ && SQL_SUCCEEDED(connection_.Wait(statement_, fetch))) {
  }
  while (SQL_SUCCEEDED(connection_.Wait(statement_, more))) {
  }
  Close();
}

void OdbcCursor::Close() {
  // Reset even when the connection has moved on, so Fetch answers 0 afterwards.
  ended_ = true;
  pending_ = 0;
  if (closed_ || connection_.Generation() != generation_) return;
  closed_ = true;
  SQLFreeStmt(statement_, SQL_CLOSE);  // the plan stays bound for the next run
}

OdbcResultRows::OdbcResultRows(OdbcConnection& connection, OdbcCursor& cursor)
    : columns_(cursor.Columns()), rows_(columns_->columns.size()), utf8_(connection.Utf8()) {
  // Reads the whole result while the cursor is still open.
  while (cursor.Fetch(rows_, std::numeric_limits<size_t>::max()) > 0) {
  }
}

Value OdbcResultRows::Get(size_t row, int32_t column, std::string& scratch) const {
  if (rows_.IsNull(row, column)) return {};
  return DecodeValue(columns_->columns[static_cast<size_t>(column)], rows_.Bytes(row, column), utf8_, scratch);
}

OdbcStreamRows::OdbcStreamRows(OdbcConnection& connection, StatementRef statement, SQLSMALLINT count)
    : connection_(connection),
      generation_(connection.Generation()),
      statement_(std::move(statement)),
      cursor_(connection, *statement_, count),
      columns_(cursor_.Columns()),
      block_(columns_->columns.size()),
      first_(columns_->columns.size()),
      ahead_(columns_->columns.size()),
      utf8_(connection.Utf8()) {
  // Statement_ is declared before cursor_, so it is already moved in when the cursor uses it.
  // Finish releases this registration.
  if (connection_.OneStatement()) connection_.Stream().Occupy(this);
}

OdbcStreamRows::~OdbcStreamRows() {
  // An abandoned result is drained.
  if (!finished_) Finish(true);
}

bool OdbcStreamRows::Attached() const { return connection_.Generation() == generation_; }

size_t OdbcStreamRows::FetchBlock(size_t maxRows) {
  // The current block stays until a next row exists, so that the last row
  // remains readable at the end of the result.
  first_.Clear();
  // Only when a next row exists is the current block replaced. E.g. maxRows 100 takes that row
  // plus up to 99 more.
  if (NextRows(first_, 1) == 0) return 0;
  block_.Clear();
  block_.AddRow(first_, 0);
  first_.Clear();
  if (maxRows > 1) NextRows(block_, maxRows - 1);
  return block_.Rows();
}

size_t OdbcStreamRows::NextRows(RowBlock& block, size_t maxRows) {
  size_t taken = 0;
  while (taken < maxRows && ahead_.Take(block)) ++taken;
  // Spilled rows come first, then an error met while reading ahead, then the cursor.
  if (taken == maxRows) return taken;
  if (deferred_) {
    Error error = std::move(*deferred_);
    deferred_.reset();
    throw error;
  }
  if (finished_) return taken;
  if (!Attached()) {
    finished_ = true;
    throw connection_.LostError("the connection was closed while a query read its rows");
  }
  try {
    const size_t got = cursor_.Fetch(block, maxRows - taken);
    // A short count means the result ended.
    if (got < maxRows - taken) Finish(false);
    return taken + got;
  } catch (...) {
    Finish(false);
    throw;
  }
}

// Rows pass through a block of kAheadRows on their way to the spill, so
// that reading ahead holds no more than that in memory.
void OdbcStreamRows::ReadAhead() {
  if (finished_ || !Attached()) return;
  RowBlock rows(columns_->columns.size());
  try {
    while (cursor_.Fetch(rows, kAheadRows) > 0) {
      for (size_t row = 0; row < rows.Rows(); ++row) ahead_.Add(rows, row);
      rows.Clear();
    }
  } catch (const Error& e) {
    // Rows fetched before the error are kept, and the error is raised only after they are taken.
    for (size_t row = 0; row < rows.Rows(); ++row) ahead_.Add(rows, row);
    deferred_ = e;
  }
  Finish(false);
}

void OdbcStreamRows::Finish(bool drain) {
  finished_ = true;
  if (drain) {
    cursor_.Drain();
  } else {
    cursor_.Close();
  }
  // Letting go of the handle may free it when this was its last holder.
  statement_.reset();
  // After a disconnect the registration is not released.
  if (Attached()) connection_.Stream().Release(this);
}

Value OdbcStreamRows::Get(size_t row, int32_t column, std::string& scratch) const {
  if (block_.IsNull(row, column)) return {};
  return DecodeValue(columns_->columns[static_cast<size_t>(column)], block_.Bytes(row, column), utf8_, scratch);
}

}  // namespace velkor::dac::odbc
