/*
 * Reads and appends memos in the memo file beside a table. The block size is read from the header
 * whenever the file is opened or reopened; it turns a block number into a byte offset. Read takes
 * a memo's 8-byte head and then its bytes through the caller's window. Append writes a new memo at
 * the header's next free block and then advances that pointer.
 */
#include "dac/dbf/codec/DbfMemoFile.h"

#include <cstring>
#include <vector>

#include "dac/dbf/codec/DbfFormat.h"
#include "util/Error.h"

namespace velkor::dac::dbf {

namespace {

[[noreturn]] void Bad(const std::string& file, uint64_t offset, const std::string& what) {
  throw Error("DBF memo file '" + file + "': " + what + " (offset " + std::to_string(offset) + ")");
}

// The block size is the big-endian uint16 at byte 6. A file shorter than its 512-byte header is
// refused, and so is a size of 0, which would map every block to offset 0.
uint16_t ReadBlockSize(const platform::File& file) {
  char h[8];
  if (file.ReadAt(0, h, sizeof h) < sizeof h || file.Size() < kMemoHeaderSize) {
    Bad(file.Path(), 0, "truncated header: a memo file starts with 512 bytes");
  }
  const auto* u = reinterpret_cast<const unsigned char*>(h);
  const uint16_t size = static_cast<uint16_t>(u[6] << 8 | u[7]);
  if (size == 0) Bad(file.Path(), 6, "block size 0");
  return size;
}

}  // namespace

DbfMemoFile::DbfMemoFile(const std::string& path, bool writable)
    : file_(path, writable ? platform::File::Mode::ReadWrite : platform::File::Mode::Read),
      blockSize_(ReadBlockSize(file_)) {}

void DbfMemoFile::Reopen(bool writable) {
  // Replaces the handle with one in the new mode and reads the block size again.
  file_ = platform::File(file_.Path(), writable ? platform::File::Mode::ReadWrite : platform::File::Mode::Read);
  blockSize_ = ReadBlockSize(file_);
}

void DbfMemoFile::Create(const std::string& path, uint16_t blockSize) {
  platform::File f(path, platform::File::Mode::CreateNew);
  std::vector<char> header(kMemoHeaderSize, '\0');
  // The first free block is the first one past the header, rounded up: 512 / 64 = 8 for 64-byte
  // blocks, and (512 + 99) / 100 = 6 for 100-byte blocks.
  WriteBE32(header.data(), static_cast<uint32_t>((kMemoHeaderSize + blockSize - 1) / blockSize));
  WriteBE16(header.data() + 6, blockSize);
  f.WriteAt(0, header.data(), header.size());
}

std::string_view DbfMemoFile::Read(uint32_t block, DbfFileWindow& window, uint32_t& type) const {
  const uint64_t offset = uint64_t{block} * blockSize_;
  // Blocks that start inside the header hold no memo.
  if (offset < kMemoHeaderSize) Bad(Path(), offset, "memo block " + std::to_string(block) + " lies in the header");
  const std::string_view head = window.Read(file_, offset, 8);
  if (head.size() < 8) {
    Bad(Path(), offset, "memo block " + std::to_string(block) + " lies past the end of the file");
  }
  type = ReadBE32(head.data());
  const uint32_t length = ReadBE32(head.data() + 4);
  // A length past the end is refused before anything that size is read.
  if (offset + 8 + length > knownSize_) knownSize_ = file_.Size();
  if (offset + 8 + length > knownSize_) {
    Bad(Path(), offset, "memo of " + std::to_string(length) + " bytes at block " + std::to_string(block) +
                            " runs past the end of the file");
  }
  const std::string_view data = window.Read(file_, offset + 8, length);
  if (data.size() < length) Bad(Path(), offset, "the file ended while its memo at block " + std::to_string(block) + " was read");
  return data;
}

uint32_t DbfMemoFile::Append(std::string_view data, uint32_t type) {
  char h[8];
  if (file_.ReadAt(0, h, 4) < 4) Bad(Path(), 0, "truncated header");
  uint32_t next = ReadBE32(h);
  // A next pointer that lies inside the header is raised to the first block after it.
  const uint32_t first = static_cast<uint32_t>((kMemoHeaderSize + blockSize_ - 1) / blockSize_);
  if (next < first) next = first;
  const uint64_t used = 8 + uint64_t{data.size()};
  // Counts the blocks for the 8-byte head plus the data: 100 bytes in 64-byte blocks need (108 +
  // 63) / 64 = 2 blocks.
  const uint64_t blocks = (used + blockSize_ - 1) / blockSize_;
  // Both the stored length and the new next pointer are 32-bit.
  if (data.size() > UINT32_MAX || next + blocks > UINT32_MAX) {
    throw Error("DBF memo file '" + Path() + "' is full: a memo of " + std::to_string(data.size()) +
                " bytes does not fit");
  }
  // The padding up to the block boundary stays zero.
  std::string bytes(static_cast<size_t>(blocks * blockSize_), '\0');
  WriteBE32(bytes.data(), type);
  WriteBE32(bytes.data() + 4, static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(bytes.data() + 8, data.data(), data.size());  // an empty view may be null
  // The blocks first, the header after: a crash in between leaves the
  // header pointing before blocks nothing refers to yet.
  file_.WriteAt(uint64_t{next} * blockSize_, bytes.data(), bytes.size());
  WriteBE32(h, next + static_cast<uint32_t>(blocks));
  file_.WriteAt(0, h, 4);
  return next;
}

}  // namespace velkor::dac::dbf
