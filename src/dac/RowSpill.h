// RowSpill: the rows a stream reads ahead to free its connection for
// another statement, kept in a temporary file instead of memory once they
// outgrow a small buffer, so that a stream holds about one block in memory
// whatever the host interleaves. Rows are read back in the order they were
// added. Used under the connection lock, like the row set that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dac/RowBlock.h"
#include "platform/File.h"

namespace velkor::dac {

class RowSpill {
 public:
  explicit RowSpill(size_t columns) : columns_(columns) {}

  // Rows added and not yet taken.
  size_t Rows() const { return rows_; }
  // Appends a copy of one row of a block of as many columns.
  void Add(const RowBlock& from, size_t row);
  // Appends the oldest row to block and forgets it; false when none is left.
  bool Take(RowBlock& block);

 private:
  static constexpr size_t kBuffer = 64 * 1024;
  // Moves the newest rows from memory to the file.
  void Flush();
  // Makes at least `bytes` unread bytes available in `in_`.
  void Fill(size_t bytes);

  size_t columns_;
  size_t rows_ = 0;
  std::string out_;       // encoded rows after those in the file
  std::string in_;        // encoded rows read back, unread from inAt_
  size_t inAt_ = 0;
  platform::File file_;   // made when out_ first outgrows the buffer
  uint64_t written_ = 0;  // bytes in the file
  uint64_t read_ = 0;     // bytes of the file moved to in_
};

}  // namespace velkor::dac
