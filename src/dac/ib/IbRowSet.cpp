/*
 * Implements the row buffer and the two Firebird row sets. An IbRowBuffer packs fixed-length
 * output messages end to end and keeps blob contents in a side vector; each row's blob slot holds
 * an index into that vector. IbRows only decodes a buffer its caller has already filled.
 * IbStreamRows pulls rows from an open cursor into block_ on each FetchBlock and runs Finish at
 * the end of the result, on an error or when destroyed; Finish closes the cursor, returns the
 * prepared statement and ends or releases its transaction, while Orphan drops only the client
 * objects once the connection is gone.
 */
#include "dac/ib/IbRowSet.h"

#include <optional>
#include <utility>

#include "dac/ib/IbConnection.h"

namespace velkor::dac::ib {

unsigned char* IbRowBuffer::Append() {
  // Growth is geometric: with message length 100 and 3 rows held in 300 bytes, end is 400 and the
  // vector grows to 600. A resize can move the data, so a pointer from an earlier Append or Row is
  // good only until the next Append.
  const size_t end = (rows_ + 1) * length_;
  if (bytes_.size() < end) bytes_.resize(std::max(end, bytes_.size() * 2));
  return bytes_.data() + rows_++ * length_;
}

void IbRowBuffer::Clear() {
  // The allocated bytes stay for the next block; only the row count and the blob contents reset.
  rows_ = 0;
  blobs_.clear();
}

void IbRowBuffer::Swap(IbRowBuffer& other) noexcept {
  std::swap(length_, other.length_);
  std::swap(rows_, other.rows_);
  bytes_.swap(other.bytes_);
  blobs_.swap(other.blobs_);
}

uint64_t IbRowBuffer::AddBlob(std::string content) {
  blobs_.push_back(std::move(content));
  return blobs_.size() - 1;
}

IbLayout::IbLayout(const std::vector<IbColumn>& columns) {
  for (const IbColumn& c : columns) {
    infos_.push_back(c.info);
    fields_.push_back(c.field);
    if (c.field.type == SQL_BLOB) blobFields_.push_back(c.field);
  }
}

IbRows::IbRows(const std::vector<IbColumn>& columns, size_t messageLength)
    : layout_(columns), rows_(messageLength) {}

bool IbRows::IsNull(size_t row, int32_t column) const { return IsNullIn(layout_.FieldOf(column), rows_.Row(row)); }

Value IbRows::Get(size_t row, int32_t column, std::string& scratch) const {
  const IbField& f = layout_.FieldOf(column);
  const unsigned char* message = rows_.Row(row);
  if (IsNullIn(f, message)) return {};
  return DecodeValue(f, message, rows_.Blobs(), utf8_, scratch);
}

IbStreamRows::IbStreamRows(IbConnection& connection, IbPrepared* prepared, Firebird::IResultSet* cursor,
                           Firebird::ITransaction* transaction, IbTxUse use)
    : connection_(&connection),
      prepared_(prepared),
      cursor_(cursor),
      transaction_(transaction),
      use_(use),
      layout_(prepared->columns),
      block_(prepared->outputLength),
      next_(prepared->outputLength),
      utf8_(connection.Utf8()) {
  connection.StreamStarted(this);
}

IbStreamRows::~IbStreamRows() {
  if (connection_) Finish(true);
}

size_t IbStreamRows::FetchBlock(size_t maxRows) {
  next_.Clear();
  std::optional<IbConnection::Watch> watch;
  if (connection_) watch.emplace(*connection_);
  // The first row goes into next_ so that the caller's current block stays readable at the end of
  // the result or on an error. Only once a row has arrived do the buffers swap. Even with maxRows
  // 0 one row is read and 1 is returned.
  if (!ReadRow(next_)) return 0;
  block_.Swap(next_);
  while (block_.Rows() < maxRows && ReadRow(block_)) {
  }
  return block_.Rows();
}

bool IbStreamRows::ReadRow(IbRowBuffer& buffer) {
  if (!connection_) {
    if (lost_) throw Error("the connection was closed while a query read its rows", "08003", 0, true);
    return false;
  }
  // The fetch writes straight into the appended slot, and that slot is dropped again when no row
  // arrives.
  unsigned char* row = buffer.Append();
  try {
    if (cursor_->fetchNext(&connection_->Status(), row) != Firebird::IStatus::RESULT_OK) {
      buffer.DropLast();
      Finish(true);
      return false;
    }
    connection_->ReadBlobs(transaction_, layout_.BlobFields(), buffer, row);
    return true;
  } catch (const Firebird::FbException& e) {
    buffer.DropLast();
    Error error = connection_->Fail(e);
    // connection_ is checked again because it can be null after Fail.
    if (connection_) Finish(false);
    throw error;
  }
}

void IbStreamRows::Finish(bool commit) {
  // Clearing connection_ first turns a later Abort or destructor call into a no-op.
  IbConnection* connection = std::exchange(connection_, nullptr);
  connection->StreamEnded(this);
  if (!connection->Connected()) return Orphan();
  Firebird::CheckStatusWrapper status(Firebird::fb_get_master_interface()->getStatus());
  if (cursor_) {
    cursor_->close(&status);
    if (status.getState() & Firebird::IStatus::STATE_ERRORS) cursor_->release();
    cursor_ = nullptr;
  }
  status.dispose();
  connection->ReleasePrepared(prepared_);
  prepared_ = nullptr;
  if (use_ == IbTxUse::Owned) connection->EndTransaction(std::exchange(transaction_, nullptr), commit);
  if (use_ == IbTxUse::Read) connection->ReleaseRead();
}

void IbStreamRows::Abort() {
  if (connection_) Finish(false);
}

void IbStreamRows::Orphan() {
  // Set so that a later ReadRow throws the closed-connection error instead of reporting a normal
  // end of the result.
  lost_ = true;
  if (connection_) std::exchange(connection_, nullptr)->StreamEnded(this);
  if (cursor_) std::exchange(cursor_, nullptr)->release();
  if (use_ == IbTxUse::Owned && transaction_) std::exchange(transaction_, nullptr)->release();
  prepared_ = nullptr;  // the connection's cache releases it
}

bool IbStreamRows::IsNull(size_t row, int32_t column) const { return IsNullIn(layout_.FieldOf(column), block_.Row(row)); }

Value IbStreamRows::Get(size_t row, int32_t column, std::string& scratch) const {
  const IbField& f = layout_.FieldOf(column);
  const unsigned char* message = block_.Row(row);
  if (IsNullIn(f, message)) return {};
  return DecodeValue(f, message, block_.Blobs(), utf8_, scratch);
}

}  // namespace velkor::dac::ib
