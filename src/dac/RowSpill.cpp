/*
 * Encodes each added row as, for every column, an eight-byte length in native byte order (-1 for
 * null) followed by the cell's bytes. The rows are appended to out_, which is written to the end
 * of a temporary file whenever it reaches 64 KiB. Take decodes rows oldest first. Fill reads from
 * the file until every written byte is read, then moves out_ in, so rows come back in the order
 * they were added.
 */
#include "dac/RowSpill.h"

#include <algorithm>
#include <cstring>

#include "util/Error.h"

namespace velkor::dac {

namespace {

// A cell is its length (-1 for null) and its bytes.
void PutLength(std::string& out, int64_t length) { out.append(reinterpret_cast<const char*>(&length), sizeof length); }

}  // namespace

void RowSpill::Add(const RowBlock& from, size_t row) {
  for (size_t k = 0; k < columns_; ++k) {
    const auto c = static_cast<int32_t>(k);
    if (from.IsNull(row, c)) {
      PutLength(out_, -1);
    } else {
      const std::string_view bytes = from.Bytes(row, c);
      PutLength(out_, static_cast<int64_t>(bytes.size()));
      out_.append(bytes);
    }
  }
  ++rows_;
  if (out_.size() >= kBuffer) Flush();
}

bool RowSpill::Take(RowBlock& block) {
  if (rows_ == 0) return false;
  for (size_t k = 0; k < columns_; ++k) {
    Fill(sizeof(int64_t));
    int64_t length = 0;
    std::memcpy(&length, in_.data() + inAt_, sizeof length);
    inAt_ += sizeof length;
    if (length < 0) {
      block.AddNull();
      continue;
    }
    Fill(static_cast<size_t>(length));
    block.AddCell(in_.data() + inAt_, static_cast<size_t>(length));
    inAt_ += static_cast<size_t>(length);
  }
  block.EndRow();
  --rows_;
  return true;
}

void RowSpill::Flush() {
  if (!file_.IsOpen()) file_ = platform::File::Temporary();
  file_.WriteAt(written_, out_.data(), out_.size());
  written_ += out_.size();
  out_.clear();
}

void RowSpill::Fill(size_t bytes) {
  while (in_.size() - inAt_ < bytes) {
    // Consumed bytes are dropped before in_ grows, so it holds only unread data.
    in_.erase(0, inAt_);
    inAt_ = 0;
    if (read_ < written_) {
      // Reads at least the bytes wanted but not past the file's end. Wanting 100 KiB with 70 KiB
      // left reads 70 KiB, and the next pass takes out_.
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(std::max(kBuffer, bytes), written_ - read_));
      const size_t old = in_.size();
      in_.resize(old + chunk);
      const size_t got = file_.ReadAt(read_, in_.data() + old, chunk);
      in_.resize(old + got);
      read_ += got;
      if (got == 0) throw Error("the rows read ahead cannot be read back from their temporary file");
    } else if (!out_.empty()) {
      in_ += out_;
      out_.clear();
    } else {
      throw Error("the rows read ahead end before their last row");
    }
  }
}

}  // namespace velkor::dac
