/*
 * Implements the driver's row sets over libpq results. PgColumns describes a result's columns once
 * and is shared by later results that Fit the same shape. PgResultRows reads values straight from
 * one whole PGresult. PgStreamRows copies each single-row result into RowBlocks and frees it at
 * once: the first row goes to the spill at construction, FetchBlock pulls rows from the spill and
 * then from the connection, and ReadAhead drains the rest of the result into the spill, deferring
 * any error. Finish discards what remains and releases the stream slot; once the connection's
 * generation changes, a read that needs the connection raises instead.
 */
#include "dac/pg/PgRowSet.h"

#include <algorithm>

#include "dac/pg/PgConnection.h"

namespace velkor::dac::pg {

PgColumns::PgColumns(const PGresult* result, bool utf8) {
  int k = 0;
  for (PgColumn& c : DescribeColumns(result, utf8)) {
    infos_.push_back(std::move(c.info));
    decoders_.push_back(c.decoder);
    sources_.push_back({PQftable(result, k), PQftablecol(result, k)});
    types_.push_back(PQftype(result, k));
    modifiers_.push_back(PQfmod(result, k));
    clientNames_.emplace_back(PQfname(result, k));
    ++k;
  }
}

bool PgColumns::Fit(const PGresult* result) const {
  // A different column count, or any column whose type, modifier, source or raw name differs,
  // makes the statement build new columns.
  if (PQnfields(result) != static_cast<int>(infos_.size())) return false;
  for (size_t i = 0; i < infos_.size(); ++i) {
    const int k = static_cast<int>(i);
    if (PQftype(result, k) != types_[i] || PQfmod(result, k) != modifiers_[i] ||
        PQftable(result, k) != sources_[i].table || PQftablecol(result, k) != sources_[i].column ||
        clientNames_[i] != PQfname(result, k)) {
      return false;
    }
  }
  return true;
}

bool PgColumns::Required(int32_t column, PgConnection& connection) {
  const Source& s = sources_[static_cast<size_t>(column)];
  // Columns with no source table or column number, as computed ones are, are never reported
  // required.
  if (s.table == InvalidOid || s.column <= 0) return false;
  auto it = notNull_.find(s.table);
  // The first ask for a table runs one catalog query; later columns of the same table reuse its
  // list.
  if (it == notNull_.end()) it = notNull_.emplace(s.table, connection.NotNullColumns(s.table)).first;
  return std::find(it->second.begin(), it->second.end(), s.column) != it->second.end();
}

PgResultRows::PgResultRows(PgConnection& connection, PgResultPtr result, PgColumnsPtr columns)
    : connection_(connection),
      result_(std::move(result)),
      columns_(std::move(columns)),
      rows_(static_cast<size_t>(PQntuples(result_.get()))),
      utf8_(connection.Utf8()) {}

bool PgResultRows::IsNull(size_t row, int32_t column) const {
  return PQgetisnull(result_.get(), static_cast<int>(row), column) != 0;
}

Value PgResultRows::Get(size_t row, int32_t column, std::string& scratch) const {
  const int r = static_cast<int>(row);
  if (PQgetisnull(result_.get(), r, column)) return {};
  return DecodeValue(columns_->DecoderOf(column), PQgetvalue(result_.get(), r, column),
                     PQgetlength(result_.get(), r, column), utf8_, scratch);
}

namespace {

// Appends the one row of a single-row result.
void AddRow(RowBlock& block, const PGresult* result) {
  for (size_t k = 0; k < block.Columns(); ++k) {
    const int c = static_cast<int>(k);
    if (PQgetisnull(result, 0, c)) {
      block.AddNull();
    } else {
      block.AddCell(PQgetvalue(result, 0, c), static_cast<size_t>(PQgetlength(result, 0, c)));
    }
  }
  block.EndRow();
}

}  // namespace

PgStreamRows::PgStreamRows(PgConnection& connection, PgResultPtr first, PgColumnsPtr columns)
    : connection_(connection),
      generation_(connection.Generation()),
      columns_(std::move(columns)),
      block_(columns_->Infos().size()),
      first_(columns_->Infos().size()),
      row_(columns_->Infos().size()),
      ahead_(columns_->Infos().size()),
      utf8_(connection.Utf8()) {
  // The first row arrives with the constructor, so it goes to the spill and the first FetchBlock
  // takes it like any read-ahead row.
  AddRow(row_, first.get());
  ahead_.Add(row_, 0);
  row_.Clear();
  connection_.Stream().Occupy(this);
}

PgStreamRows::~PgStreamRows() {
  try {
    Abandon();
  } catch (...) {
    // The result is given up: an error of ending it has nobody to go to.
  }
}

bool PgStreamRows::Attached() const { return connection_.Generation() == generation_; }

size_t PgStreamRows::FetchBlock(size_t maxRows) {
  // The current block stays until a next row exists, so that the last row
  // remains readable at the end of the result.
  first_.Clear();
  if (!NextRow(first_)) return 0;
  block_.Clear();
  block_.AddRow(first_, 0);
  first_.Clear();
  // Fills up to maxRows: with maxRows 100 and 30 rows left, the block holds 30 and the next call
  // returns 0.
  while (block_.Rows() < maxRows && NextRow(block_)) {
  }
  return block_.Rows();
}

bool PgStreamRows::NextRow(RowBlock& block) {
  if (ahead_.Take(block)) return true;
  // A read-ahead error surfaces only once every row spilled before it has been taken.
  if (deferred_) {
    Error error = std::move(*deferred_);
    deferred_.reset();
    throw error;
  }
  return !finished_ && ReadRow(block);
}

bool PgStreamRows::ReadRow(RowBlock& block) {
  if (!Attached()) {
    finished_ = true;
    throw connection_.LostError("the connection was closed while a query read its rows");
  }
  PgResultPtr r = connection_.NextResult();
  // In single-row mode each row is its own result; a PGRES_TUPLES_OK with no rows, or no result at
  // all, marks the end.
  if (r && PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE) {
    AddRow(block, r.get());
    return true;
  }
  if (r && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    Error error = connection_.ResultError(r.get());
    Finish();
    throw error;
  }
  Finish();
  return false;
}

void PgStreamRows::Finish() {
  finished_ = true;
  if (!Attached()) return;
  // Results are drained until the connection is idle before the slot is released, so the next
  // statement starts clean.
  connection_.DiscardResults();
  connection_.Stream().Release(this);
}

bool PgStreamRows::SpillRow() {
  if (!ReadRow(row_)) return false;
  ahead_.Add(row_, 0);
  row_.Clear();
  return true;
}

void PgStreamRows::ReadAhead() {
  try {
    while (!finished_ && SpillRow()) {
    }
  } catch (const Error& e) {
    // The error is kept rather than thrown, so the rows already spilled are read first.
    deferred_ = e;
  }
}

void PgStreamRows::Abandon() {
  if (!finished_ && Attached()) Finish();
}

bool PgStreamRows::IsNull(size_t row, int32_t column) const { return block_.IsNull(row, column); }

Value PgStreamRows::Get(size_t row, int32_t column, std::string& scratch) const {
  if (block_.IsNull(row, column)) return {};
  const std::string_view text = block_.Bytes(row, column);
  return DecodeValue(columns_->DecoderOf(column), text.data(), static_cast<int>(text.size()), utf8_, scratch);
}

}  // namespace velkor::dac::pg
