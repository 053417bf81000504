// Row sets of the Firebird driver.
//
// Rows are the server's output messages copied whole into an IbRowBuffer,
// with blob contents beside them. IbRows holds a whole result (read to its
// end before the statement returns). IbStreamRows reads a cursor one block
// at a time; Firebird runs other statements on the connection meanwhile,
// so nothing is read ahead. A stream ends its cursor, gives back its
// prepared statement and ends a transaction of its own at the end of the
// result or when it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <firebird/Interface.h>

#include "dac/Driver.h"
#include "dac/ib/IbTypes.h"

namespace velkor::dac::ib {

class IbConnection;
struct IbPrepared;

// How a cursor holds its transaction: an explicit one it only borrows, a
// use of the connection's read transaction, or one of its own that it
// commits at the end of the result (rolls back on an error).
enum class IbTxUse { Borrowed, Read, Owned };

// Output messages of rows, one after the other, and the blob contents
// their blob slots index.
class IbRowBuffer {
 public:
  explicit IbRowBuffer(size_t messageLength) : length_(messageLength) {}
  size_t Rows() const { return rows_; }
  const unsigned char* Row(size_t row) const { return bytes_.data() + row * length_; }
  unsigned char* Row(size_t row) { return bytes_.data() + row * length_; }
  // Room for one more message at the end.
  unsigned char* Append();
  void DropLast() { --rows_; }
  void Clear();
  void Swap(IbRowBuffer& other) noexcept;
  const std::vector<std::string>& Blobs() const { return blobs_; }
  // Keeps a blob's content and answers its index.
  uint64_t AddBlob(std::string content);

 private:
  size_t length_;
  size_t rows_ = 0;
  std::vector<unsigned char> bytes_;
  std::vector<std::string> blobs_;
};

// The columns of a result and how to read them.
class IbLayout {
 public:
  explicit IbLayout(const std::vector<IbColumn>& columns);
  const std::vector<ColumnInfo>& Infos() const { return infos_; }
  const IbField& FieldOf(int32_t column) const { return fields_[static_cast<size_t>(column)]; }
  // The blob fields, whose contents are read while rows are fetched.
  const std::vector<IbField>& BlobFields() const { return blobFields_; }

 private:
  std::vector<ColumnInfo> infos_;
  std::vector<IbField> fields_;
  std::vector<IbField> blobFields_;
};

class IbRows final : public RowSet {
 public:
  IbRows(const std::vector<IbColumn>& columns, size_t messageLength);

  const std::vector<ColumnInfo>& Columns() const override { return layout_.Infos(); }
  bool Complete() const override { return true; }
  size_t HeldRows() const override { return rows_.Rows(); }
  size_t BufferedRows() const override { return rows_.Rows(); }
  size_t FetchBlock(size_t) override { return 0; }
  bool IsNull(size_t row, int32_t column) const override;
  Value Get(size_t row, int32_t column, std::string& scratch) const override;

  IbRowBuffer& Buffer() { return rows_; }
  const IbLayout& Layout() const { return layout_; }
  void SetUtf8(bool utf8) { utf8_ = utf8; }

 private:
  IbLayout layout_;
  IbRowBuffer rows_;
  bool utf8_ = false;
};

class IbStreamRows final : public RowSet {
 public:
  // cursor: open on prepared in transaction.
  IbStreamRows(IbConnection& connection, IbPrepared* prepared, Firebird::IResultSet* cursor,
               Firebird::ITransaction* transaction, IbTxUse use);
  ~IbStreamRows() override;

  const std::vector<ColumnInfo>& Columns() const override { return layout_.Infos(); }
  bool Complete() const override { return false; }
  size_t HeldRows() const override { return block_.Rows(); }
  size_t BufferedRows() const override { return block_.Rows(); }
  size_t FetchBlock(size_t maxRows) override;
  bool IsNull(size_t row, int32_t column) const override;
  Value Get(size_t row, int32_t column, std::string& scratch) const override;

  // The connection is closing: ends the cursor and rolls back an own
  // transaction.
  void Abort();
  // The connection is gone: drops the client's objects without talking to
  // the server.
  void Orphan();

 private:
  // Reads the next row into buffer; false at the end of the result.
  bool ReadRow(IbRowBuffer& buffer);
  // Ends the cursor, gives the statement back and ends an own transaction.
  void Finish(bool commit);

  IbConnection* connection_;  // null once finished or orphaned
  IbPrepared* prepared_;
  Firebird::IResultSet* cursor_;
  Firebird::ITransaction* transaction_;
  IbTxUse use_;
  IbLayout layout_;
  IbRowBuffer block_;
  IbRowBuffer next_;  // the next block while its first row is read; the current one stays until then
  bool utf8_;
  bool lost_ = false;  // orphaned before the end of the result
};

}  // namespace velkor::dac::ib
