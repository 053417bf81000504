// platform::File: one open file with positioned reads and writes and
// byte-range locks, the seam that table files (DBF) go through.
//
// Locks belong to this open file, not to the process: two File objects on
// the same path exclude each other even in one process, and closing one
// never drops the locks of another. A lock may lie beyond the end of the
// file (the FoxPro convention locks bytes near 2 GiB). A File is used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkor::platform {

class File {
 public:
  enum class Mode { Read, ReadWrite, CreateNew };

  File() = default;
  // Raises Error naming the path and the OS's reason.
  File(const std::string& path, Mode mode);
  // A new file of no name in the system's temporary folder, gone when
  // closed; for data that must leave memory. Raises Error.
  static File Temporary();
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Writable() const { return writable_; }
  const std::string& Path() const { return path_; }

  uint64_t Size() const;
  // Reads up to length bytes at offset; answers the bytes read (fewer only
  // at the end of the file).
  size_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
  // Writes all length bytes at offset.
  void WriteAt(uint64_t offset, const void* data, size_t length);
  void Truncate(uint64_t length);
  // Data and metadata reach the disk.
  void Sync();

  // Waits for an exclusive (or shared) lock of length bytes at offset.
  void Lock(uint64_t offset, uint64_t length, bool exclusive);
  void Unlock(uint64_t offset, uint64_t length);

 private:
  void Close();

  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
};

// Holds a lock of a File for a scope.
class FileLock {
 public:
  FileLock(File& file, uint64_t offset, uint64_t length, bool exclusive = true)
      : file_(file), offset_(offset), length_(length) {
    file_.Lock(offset, length, exclusive);
  }
  ~FileLock() {
    try {
      file_.Unlock(offset_, length_);
    } catch (...) {
      // Closing the file releases the lock in any case.
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  File& file_;
  uint64_t offset_;
  uint64_t length_;
};

}  // namespace velkor::platform
