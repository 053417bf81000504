// Shared files on POSIX (Linux): flock, whose locks belong to an open file
// description, so that two opens in one process exclude each other just as
// two processes do (fcntl record locks would not); pread and pwritev; a new
// file written under a private name and then linked to its own.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/LockedFile.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::platform {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Paths are UTF-8; messages are Windows-1251.
std::string Named(const std::string& path) { return Utf8ToWin1251(path); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Polls for the lock with pauses that grow from 20 microseconds to one
// millisecond: a holder keeps it for microseconds, so a short first pause
// loses little, and a long wait costs no more than a thousand polls.
bool AcquireLock(int fd, int operation, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::microseconds pause{20};
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds{1000});
  }
}

// Writes every byte of Data to a new file of the name; false when the name
// is taken. Messages name Shown, the file the caller asked for.
bool WriteNewFile(const std::string& path, const std::string& shown, const void* data, size_t size) {
  const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw Error("cannot create file " + Named(shown) + ": " + Reason(errno));
  }
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw Error("cannot write file " + Named(shown) + ": " + Reason(error));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

// A name beside Path that no other writer of this or another process uses.
std::string PrivateNameFor(const std::string& path) {
  static std::atomic<uint64_t> serial{0};
  return path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
}

}  // namespace

LockedFile::LockedFile(const std::string& path, Lock lock, std::chrono::milliseconds wait)
    : path_(path), lock_(lock) {
  fd_ = OpenRetrying(path.c_str(), lock == Lock::Exclusive ? O_RDWR : O_RDONLY);
  if (fd_ < 0) Fail("cannot open");
  try {
    Relock(wait);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

void LockedFile::Relock(std::chrono::milliseconds wait) {
  if (AcquireLock(fd_, lock_ == Lock::Exclusive ? LOCK_EX : LOCK_SH, wait)) return;
  if (errno != EWOULDBLOCK) Fail("cannot lock");
  throw Error("file " + Named(path_) + " stayed locked by another writer for " + std::to_string(wait.count()) + " ms");
}

void LockedFile::Unlock() { ::flock(fd_, LOCK_UN); }

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

void LockedFile::Fail(const std::string& what) const {
  throw Error(what + " file " + Named(path_) + ": " + Reason(errno));
}

size_t LockedFile::ReadSomeAt(void* data, size_t size, uint64_t offset) const {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void LockedFile::ReadAt(void* data, size_t size, uint64_t offset) const {
  const size_t got = ReadSomeAt(data, size, offset);
  if (got < size) {
    throw Error("file " + Named(path_) + " ends at byte " + std::to_string(offset + got) + ", before byte " +
                std::to_string(offset + size));
  }
}

void LockedFile::WriteAt(uint64_t offset, std::initializer_list<ByteRange> ranges) {
  constexpr size_t kMaxRanges = 4;
  iovec pieces[kMaxRanges];
  size_t count = 0;
  for (const ByteRange& r : ranges) {
    if (count == kMaxRanges) throw Error("more than 4 ranges in one write");
    if (r.size != 0) pieces[count++] = {const_cast<void*>(r.data), r.size};
  }
  iovec* next = pieces;
  while (count > 0) {
    const ssize_t n = ::pwritev(fd_, next, static_cast<int>(count), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write");
    offset += static_cast<uint64_t>(n);
    // Skip what was written: whole ranges, then the front of a partial one.
    for (size_t left = static_cast<size_t>(n); left > 0;) {
      const size_t step = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      left -= step;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
}

uint64_t LockedFile::Size() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) Fail("cannot examine");
  return static_cast<uint64_t>(st.st_size);
}

FileId LockedFile::Id() const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) Fail("cannot examine");
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool CreateNewFile(const std::string& path, const void* data, size_t size) {
  // Written under a private name and linked to its own: link fails when the
  // name is taken, and a file that appears has its whole content.
  std::string draft = PrivateNameFor(path);
  while (!WriteNewFile(draft, path, data, size)) draft = PrivateNameFor(path);
  const int linked = ::link(draft.c_str(), path.c_str());
  const int error = errno;
  ::unlink(draft.c_str());
  if (linked == 0) return true;
  if (error == EEXIST) return false;
  // File systems without hard links: create in place, visible briefly empty.
  if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) return WriteNewFile(path, path, data, size);
  throw Error("cannot create file " + Named(path) + ": " + Reason(error));
}

bool FileIdOf(const std::string& path, FileId& id) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace velkor::platform
