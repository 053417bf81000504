/*
 * Serves a plain one-table select from the file itself, without SQLite. The constructor fixes the
 * columns from the fields' declared types, refreshes the table and snapshots its record count. A
 * complete set then decodes every live record into one block and lets the table go; a streaming
 * set decodes one block per FetchBlock. Each value passes through StoredValue, so it matches what
 * SQLite's path answers, and AddValue packs it into a fixed-size cell, with text bytes appended to
 * one shared string.
 */
#include "dac/dbf/DbfScanRowSet.h"

#include <limits>

#include "dac/dbf/DbfTypes.h"
#include "dac/dbf/DbfVirtualTable.h"

namespace velkor::dac::dbf {

namespace {

// The value SQLite's path answers for a field value: DbfTypes.h's
// ResultValue as SQLite's storage class, read back by the column's
// decoder. Dates come from date-kind fields only, whose decoders read
// dates.
Value StoredValue(const DbfValue& v, sqlite::Decoder decoder) {
  switch (v.kind) {
    case DbfValue::Text: return sqlite::DecodeStored(decoder, SQLITE_TEXT, 0, 0, v.s);
    case DbfValue::Bytes: return sqlite::DecodeStored(decoder, SQLITE_BLOB, 0, 0, v.s);
    case DbfValue::Integer: case DbfValue::Logical: return sqlite::DecodeStored(decoder, SQLITE_INTEGER, v.i, 0, {});
    case DbfValue::Float: return sqlite::DecodeStored(decoder, SQLITE_FLOAT, 0, v.f, {});
    case DbfValue::Date: return {Value::DateTime, 0, static_cast<double>(v.i), {}};
    // The milliseconds become a fraction of the day: day 10 with 43200000 ms gives 10.5.
    case DbfValue::DateTime: return {Value::DateTime, 0, static_cast<double>(v.i) + v.ms / 86400000.0, {}};
    default: return {};
  }
}

}  // namespace

DbfScanRowSet::DbfScanRowSet(const sqlite::SqliteConnection& connection, std::shared_ptr<DbfTable> table,
                             std::vector<size_t> fields, bool streaming)
    : connection_(connection), generation_(connection.Generation()), streaming_(streaming), table_(std::move(table)) {
  for (const size_t k : fields) {
    const DbfField& f = table_->Fields()[k];
    sqlite::SqliteColumn c = sqlite::DescribeColumn(DeclaredType(f).c_str(), SQLITE_NULL);
    c.info.name = ColumnName(f);
    infos_.push_back(std::move(c.info));
    columns_.push_back({f, k, c.decoder});
  }
  try {
    // Refresh comes before counting, and the count is snapshotted, so records written later in
    // this connection are not read.
    table_->Refresh();
    count_ = table_->RecordCount();
    reader_.emplace(*table_);
    reader_->Snapshot(count_);
    if (!streaming_ && Advance()) ReadBlock(std::numeric_limits<size_t>::max());
  } catch (...) {
    Finish();
    throw;
  }
  // A complete set no longer needs the file; a second Finish after an empty table only resets what
  // is already empty.
  if (!streaming_) Finish();
}

void DbfScanRowSet::Finish() {
  reader_.reset();
  table_.reset();
}

bool DbfScanRowSet::Advance() {
  while (next_ < count_) {
    const char* rec = reader_->Record(next_++);
    if (DbfTable::Reader::IsDeleted(rec)) continue;
    record_ = rec;
    return true;
  }
  Finish();
  return false;
}

size_t DbfScanRowSet::FetchBlock(size_t maxRows) {
  // After the last block table_ is null, so any further fetch answers 0 rows.
  if (!streaming_ || !table_) return 0;
  if (generation_ != connection_.Generation()) {
    Finish();
    throw connection_.LostError("the connection was closed while a query read its rows");
  }
  try {
    // The current block stays until a next row exists, so that the last
    // row remains readable at the end of the result.
    if (!Advance()) return 0;
    // With maxRows 2 and live records 0, 1 and 2, the first fetch holds 0 and 1, the second moves
    // to 2, holds it alone and finds the end, and the third returns 0.
    ReadBlock(maxRows);
  } catch (...) {
    Finish();
    throw;
  }
  return rows_;
}

void DbfScanRowSet::ReadBlock(size_t maxRows) {
  rows_ = 0;
  cells_.clear();
  bytes_.clear();
  do {
    AddRecord(record_);
  } while (rows_ < maxRows && Advance());
}

void DbfScanRowSet::AddRecord(const char* rec) {
  for (const Column& c : columns_) {
    const DbfValue v = c.field.IsMemo() ? reader_->Get(rec, c.index) : DecodeField(c.field, rec);
    AddValue(StoredValue(v, c.decoder));
  }
  ++rows_;
}

void DbfScanRowSet::AddValue(const Value& v) {
  CellValue& cell = cells_.emplace_back();
  cell.kind = v.kind;
  cell.length = 0;
  // Texts are kept as an offset rather than a pointer, because appending to bytes_ may move its
  // buffer.
  if (v.kind == Value::Text || v.kind == Value::Bytes || v.kind == Value::Decimal) {
    cell.offset = bytes_.size();
    cell.length = static_cast<uint32_t>(v.s.size());
    bytes_.append(v.s);
  } else if (v.kind == Value::Float || v.kind == Value::DateTime) {
    cell.f = v.f;
  } else {
    cell.i = v.i;
  }
}

Value DbfScanRowSet::Get(size_t row, int32_t column, std::string&) const {
  const CellValue& c = Cell(row, column);
  switch (c.kind) {
    case Value::Text: case Value::Bytes: case Value::Decimal:
      return {c.kind, 0, 0, {bytes_.data() + c.offset, c.length}};
    case Value::Float: case Value::DateTime: return {c.kind, 0, c.f, {}};
    default: return {c.kind, c.i, 0, {}};
  }
}

}  // namespace velkor::dac::dbf
