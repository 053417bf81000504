// Files shared between writers of this and other processes: a file opened
// and locked for as long as an object lives, with positioned reads and
// writes, and the creation of a file that appears with its whole content.
//
// The statement log opens its day file for every record and writes it
// under an exclusive lock, so two factories or two processes never
// interleave their bytes; a writer that finds the file locked waits a
// bounded time for the other one to finish. Readers take a shared lock
// that admits other readers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace velkor::platform {

// How long an opener waits for a lock another holder keeps. A record takes
// microseconds to write, so only a stuck holder makes the wait run out.
constexpr std::chrono::milliseconds kFileLockWait{1000};

// The identity of a file (not of its name): two names or two opens of the
// same file compare equal; a file deleted and created again does not.
struct FileId {
  uint64_t device = 0;
  uint64_t node = 0;
  bool operator==(const FileId&) const = default;
};

// One range of bytes to write.
struct ByteRange {
  const void* data;
  size_t size;
};

class LockedFile {
 public:
  enum class Lock {
    Exclusive,  // opened for reading and writing; no other holder at all
    Shared,     // opened for reading; other shared holders only
  };

  // Opens the existing file Path (UTF-8) and locks it, waiting up to Wait
  // for another holder. Raises Error naming the path when the file cannot
  // be opened or the lock is not granted in time.
  LockedFile(const std::string& path, Lock lock, std::chrono::milliseconds wait = kFileLockWait);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Gives the lock up and keeps the file open: a reader of records, which
  // never change once written, need not hold writers up. Relock takes the
  // same kind of lock again, with the same wait as the constructor.
  void Unlock();
  void Relock(std::chrono::milliseconds wait = kFileLockWait);

  // Reads Size bytes at Offset; raises Error when the file ends before them.
  void ReadAt(void* data, size_t size, uint64_t offset) const;
  // Reads up to Size bytes at Offset; answers how many there were.
  size_t ReadSomeAt(void* data, size_t size, uint64_t offset) const;
  // Writes the ranges one after another from Offset, in one call of the
  // system where it can; raises Error when not every byte is written.
  void WriteAt(uint64_t offset, std::initializer_list<ByteRange> ranges);
  uint64_t Size() const;
  FileId Id() const;

 private:
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  int fd_ = -1;
  Lock lock_;
};

// Creates the file Path (UTF-8) holding exactly Size bytes of Data, so that
// no other opener ever sees it empty or half written. Answers false, and
// changes nothing, when a file of that name exists. Raises Error naming the
// path on any other failure.
bool CreateNewFile(const std::string& path, const void* data, size_t size);
// Answers whether Path names an existing file and, when it does, its identity.
bool FileIdOf(const std::string& path, FileId& id);
// Deletes the file Path; answers whether it did.
bool DeleteFile(const std::string& path);

}  // namespace velkor::platform
