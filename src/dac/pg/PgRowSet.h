// Row sets of the PostgreSQL driver.
//
// PgResultRows holds a whole result (one PGresult). PgStreamRows reads a
// result in single-row mode and holds one block of rows at a time; while it
// streams, its connection can run nothing else, so before another statement
// runs the connection asks it to read the rest of its result ahead
// (ReadAhead) into a spill, which keeps little in memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "dac/Driver.h"
#include "dac/RowBlock.h"
#include "dac/RowSpill.h"
#include "dac/pg/PgTypes.h"
#include "util/Error.h"

namespace velkor::dac::pg {

class PgConnection;

struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

class PgColumns;
using PgColumnsPtr = std::shared_ptr<PgColumns>;

// Column descriptions in the layer's terms beside the decoders, and the
// source table column of each (for NOT NULL, looked up when asked). A
// statement's later results of the same shape share them.
class PgColumns {
 public:
  PgColumns(const PGresult* result, bool utf8);
  // Whether result has these columns (names, types, sources).
  bool Fit(const PGresult* result) const;
  const std::vector<ColumnInfo>& Infos() const { return infos_; }
  Decoder DecoderOf(int32_t column) const { return decoders_[static_cast<size_t>(column)]; }
  // Asks the catalog once per table; false for computed columns.
  bool Required(int32_t column, PgConnection& connection);

 private:
  struct Source {
    Oid table;
    int column;
  };
  std::vector<ColumnInfo> infos_;
  std::vector<Decoder> decoders_;
  std::vector<Source> sources_;
  std::vector<Oid> types_;
  std::vector<int> modifiers_;
  std::vector<std::string> clientNames_;  // as the server sent them
  std::map<Oid, std::vector<int>> notNull_;  // NOT NULL column numbers by table
};

class PgResultRows final : public RowSet {
 public:
  PgResultRows(PgConnection& connection, PgResultPtr result, PgColumnsPtr columns);

  const std::vector<ColumnInfo>& Columns() const override { return columns_->Infos(); }
  bool Complete() const override { return true; }
  size_t HeldRows() const override { return rows_; }
  size_t BufferedRows() const override { return rows_; }
  size_t FetchBlock(size_t) override { return 0; }
  bool IsNull(size_t row, int32_t column) const override;
  Value Get(size_t row, int32_t column, std::string& scratch) const override;
  bool ColumnRequired(int32_t column) override { return columns_->Required(column, connection_); }

 private:
  PgConnection& connection_;
  PgResultPtr result_;
  PgColumnsPtr columns_;
  size_t rows_;
  bool utf8_;
};

class PgStreamRows final : public RowSet {
 public:
  // first: the first row's result (PGRES_SINGLE_TUPLE) of a statement sent
  // in single-row mode on connection.
  PgStreamRows(PgConnection& connection, PgResultPtr first, PgColumnsPtr columns);
  ~PgStreamRows() override;

  const std::vector<ColumnInfo>& Columns() const override { return columns_->Infos(); }
  bool Complete() const override { return false; }
  size_t HeldRows() const override { return block_.Rows(); }
  size_t BufferedRows() const override { return block_.Rows(); }
  size_t FetchBlock(size_t maxRows) override;
  bool IsNull(size_t row, int32_t column) const override;
  Value Get(size_t row, int32_t column, std::string& scratch) const override;
  bool ColumnRequired(int32_t column) override { return columns_->Required(column, connection_); }
  void ReadAhead() override;

 private:
  // Rows are copied out of single-row results, so that each result is
  // freed as soon as it is read (as a plain libpq program does).
  // Appends the next row (read ahead, or from the connection) to block;
  // false at the end of the result.
  bool NextRow(RowBlock& block);
  // Appends the next row from the connection to block; false at the end.
  bool ReadRow(RowBlock& block);
  // Moves the next row from the connection to the spill; false at the end.
  bool SpillRow();
  // The result has ended: takes what is left and frees the connection.
  void Finish();
  // Ends an unfinished result by reading and dropping the rest. No cancel:
  // it would roll back a statement that changed data (a forward-only
  // "delete ... returning" closed early, a select whose functions write)
  // or abort the open transaction.
  void Abandon();
  bool Attached() const;

  PgConnection& connection_;
  uint64_t generation_;  // of the connection when the statement was sent
  bool finished_ = false;
  PgColumnsPtr columns_;
  RowBlock block_;  // the current block
  RowBlock first_;  // the first row of the next block, read before the current one goes
  RowBlock row_;    // scratch: one row on its way to the spill
  RowSpill ahead_;  // rows read ahead (and the result's first row)
  std::optional<Error> deferred_;  // met while reading ahead; raised after the rows before it
  bool utf8_;
};

}  // namespace velkor::dac::pg
