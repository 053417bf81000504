#include "dac/pg/PgRowSet.h"

#include "dac/pg/PgConnection.h"

namespace velkor::dac::pg {

PgColumns::PgColumns(const PGresult* result, bool utf8) {
  for (PgColumn& c : DescribeColumns(result, utf8)) {
    infos_.push_back(std::move(c.info));
    decoders_.push_back(c.decoder);
  }
}

PgResultRows::PgResultRows(PgResultPtr result, bool utf8)
    : result_(std::move(result)),
      columns_(result_.get(), utf8),
      rows_(static_cast<size_t>(PQntuples(result_.get()))),
      utf8_(utf8) {}

bool PgResultRows::IsNull(size_t row, int32_t column) const {
  return PQgetisnull(result_.get(), static_cast<int>(row), column) != 0;
}

Value PgResultRows::Get(size_t row, int32_t column, std::string& scratch) const {
  const int r = static_cast<int>(row);
  if (PQgetisnull(result_.get(), r, column)) return {};
  return DecodeValue(columns_.DecoderOf(column), PQgetvalue(result_.get(), r, column),
                     PQgetlength(result_.get(), r, column), utf8_, scratch);
}

PgStreamRows::PgStreamRows(PgConnection& connection, PgResultPtr first)
    : connection_(connection),
      generation_(connection.Generation()),
      columns_(first.get(), connection.Utf8()),
      utf8_(connection.Utf8()) {
  ahead_.push_back(std::move(first));
  connection_.StreamStarted(this);
}

PgStreamRows::~PgStreamRows() {
  if (!finished_ && Attached()) Abandon();
}

bool PgStreamRows::Attached() const { return connection_.Generation() == generation_; }

size_t PgStreamRows::FetchBlock(size_t maxRows) {
  // The current block stays until a next row exists, so that the last row
  // remains readable at the end of the result.
  PgResultPtr row = NextRow();
  if (!row) return 0;
  block_.clear();
  block_.push_back(std::move(row));
  while (block_.size() < maxRows && (row = NextRow())) block_.push_back(std::move(row));
  return block_.size();
}

PgResultPtr PgStreamRows::NextRow() {
  if (!ahead_.empty()) {
    PgResultPtr row = std::move(ahead_.front());
    ahead_.pop_front();
    return row;
  }
  if (deferred_) {
    Error error = std::move(*deferred_);
    deferred_.reset();
    throw error;
  }
  return finished_ ? nullptr : ReadRow();
}

PgResultPtr PgStreamRows::ReadRow() {
  if (!Attached()) {
    finished_ = true;
    throw connection_.LostError("the connection was closed while a query read its rows");
  }
  PgResultPtr r(PQgetResult(connection_.Handle()));
  if (r && PQresultStatus(r.get()) == PGRES_SINGLE_TUPLE) return r;
  if (r && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    Error error = connection_.ResultError(r.get());
    Finish();
    throw error;
  }
  Finish();
  return nullptr;
}

void PgStreamRows::Finish() {
  finished_ = true;
  if (!Attached()) return;
  connection_.DiscardResults();
  connection_.StreamEnded(this);
}

void PgStreamRows::ReadAhead() {
  try {
    while (!finished_) {
      if (PgResultPtr row = ReadRow()) ahead_.push_back(std::move(row));
    }
  } catch (const Error& e) {
    deferred_ = e;
  }
}

void PgStreamRows::Abandon() {
  connection_.CancelRunning();
  Finish();
}

bool PgStreamRows::IsNull(size_t row, int32_t column) const {
  return PQgetisnull(block_[row].get(), 0, column) != 0;
}

Value PgStreamRows::Get(size_t row, int32_t column, std::string& scratch) const {
  const PGresult* r = block_[row].get();
  if (PQgetisnull(r, 0, column)) return {};
  return DecodeValue(columns_.DecoderOf(column), PQgetvalue(r, 0, column), PQgetlength(r, 0, column), utf8_,
                     scratch);
}

}  // namespace velkor::dac::pg
