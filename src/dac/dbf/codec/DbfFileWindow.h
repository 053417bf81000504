// DbfFileWindow: a read buffer over one file, so that a scan reads records
// and memo blocks in large pieces instead of one call per value. Owned by
// one reader; views it answers stay valid until its next Read or Drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/File.h"

namespace velkor::dac::dbf {

class DbfFileWindow {
 public:
  explicit DbfFileWindow(size_t span = 256 * 1024) : span_(span) {}

  // length bytes at offset, or fewer at the end of the file.
  std::string_view Read(const platform::File& file, uint64_t offset, size_t length) {
    if (offset < start_ || offset + length > start_ + size_) Fill(file, offset, length);
    const size_t at = static_cast<size_t>(offset - start_);
    return {buffer_.data() + at, std::min(length, size_ - at)};
  }
  // Forgets what it holds (the file changed).
  void Drop() { size_ = 0; start_ = 0; }

 private:
  void Fill(const platform::File& file, uint64_t offset, size_t length) {
    const size_t want = std::max(length, span_);
    if (buffer_.size() < want) buffer_.resize(want);
    start_ = offset;
    size_ = file.ReadAt(offset, buffer_.data(), want);
  }

  size_t span_;
  std::vector<char> buffer_;
  uint64_t start_ = 0;
  size_t size_ = 0;
};

}  // namespace velkor::dac::dbf
