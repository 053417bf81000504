// DbfMemoFile: the .fpt memo file beside a table.
//
// Layout (big-endian numbers): a 512-byte header with the next free block
// (uint32 at 0) and the block size (uint16 at 6); each memo starts on a
// block boundary with its type (uint32: 0 binary, 1 text, 2 object) and
// its length (uint32), then its bytes, padded to the next block.
//
// Memos are only ever appended: a changed memo gets new blocks and the old
// ones stay unused (as FoxPro leaves them until the table is packed).
// Appending requires the caller to hold its table's header lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/dbf/codec/DbfFileWindow.h"
#include "platform/File.h"

namespace velkor::dac::dbf {

constexpr uint32_t kMemoBinary = 0;
constexpr uint32_t kMemoText = 1;
constexpr size_t kMemoHeaderSize = 512;
constexpr uint16_t kDefaultBlockSize = 64;

class DbfMemoFile {
 public:
  // Opens an existing memo file; raises Error naming it when its header is
  // unusable.
  DbfMemoFile(const std::string& path, bool writable);
  // Makes a new, empty memo file; fails when it exists.
  static void Create(const std::string& path, uint16_t blockSize = kDefaultBlockSize);

  const std::string& Path() const { return file_.Path(); }
  uint16_t BlockSize() const { return blockSize_; }
  platform::File& File() { return file_; }
  void Reopen(bool writable);

  // The bytes of the memo at block, read through window (a view into the
  // window); type set from the block. Raises Error naming
  // the file and offset when the memo lies outside the file.
  std::string_view Read(uint32_t block, DbfFileWindow& window, uint32_t& type) const;
  // Writes a memo into new blocks and answers the first one.
  uint32_t Append(std::string_view data, uint32_t type);

 private:
  platform::File file_;
  uint16_t blockSize_ = kDefaultBlockSize;
  mutable uint64_t knownSize_ = 0;  // the file's size when last asked; it only grows
};

}  // namespace velkor::dac::dbf
