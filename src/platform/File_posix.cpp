// platform::File on POSIX: pread/pwrite, and open-file-description locks
// (F_OFD_SETLKW) so that locks follow the open file, not the process.
#include "platform/File.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/Error.h"

namespace velkor::platform {

namespace {

// Builds the message from errno, so it must be called right after the failing system call, before
// anything else can change errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw Error(what + " '" + path + "': " + std::strerror(errno));
}

#ifdef F_OFD_SETLKW
// An open-file-description lock belongs to this descriptor, which is why two File objects on one
// path exclude each other even within one process.
constexpr int kSetLockWait = F_OFD_SETLKW;
#else
constexpr int kSetLockWait = F_SETLKW;  // per process: the best the OS offers
#endif

// Blocks until the range is granted, retrying only when a signal interrupts the wait. The struct
// is zeroed because OFD locks need l_pid to be 0; a length of 0 would lock to the end of the file
// and beyond.
void SetLock(int fd, short type, uint64_t offset, uint64_t length, const std::string& path) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(offset);
  l.l_len = static_cast<off_t>(length);
  while (fcntl(fd, kSetLockWait, &l) != 0) {
    if (errno != EINTR) Fail(type == F_UNLCK ? "cannot unlock" : "cannot lock", path);
  }
}

}  // namespace

// O_CLOEXEC keeps the descriptor out of programs this process executes. The 0666 mode, narrowed by
// the umask, is used only by CreateNew, which fails when the file already exists.
File::File(const std::string& path, Mode mode) : path_(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  do {
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail(mode == Mode::CreateNew ? "cannot create" : "cannot open", path);
  writable_ = mode != Mode::Read;
}

// path_ holds the folder, not a file name. O_TMPFILE makes a file that never has a name; the
// fallback's file loses its name right after creation, so either way it vanishes when closed.
File File::Temporary() {
  File file;
  file.path_ = P_tmpdir;  // the system's folder; the module reads no environment setting
  file.writable_ = true;
  do {
    file.fd_ = ::open(file.path_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (file.fd_ < 0 && errno == EINTR);
  if (file.fd_ >= 0) return file;
  // Without O_TMPFILE (some file systems): a named file, unlinked at once.
  std::string pattern = file.path_ + "/velkor-XXXXXX";
  file.fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (file.fd_ < 0) Fail("cannot create a temporary file in", file.path_);
  ::unlink(pattern.c_str());
  return file;
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), writable_(other.writable_), path_(std::move(other.path_)) {}

// The source is left with fd_ of -1, so its destructor closes nothing.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    path_ = std::move(other.path_);
  }
  return *this;
}

void File::Close() {
  // fd_ becomes -1 before close runs, so a second Close does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

uint64_t File::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail("cannot read the size of", path_);
  return static_cast<uint64_t>(st.st_size);
}

// pread may return fewer bytes than asked, so the loop goes on until length is reached or 0 marks
// the end of the file. Example: 100 bytes asked at offset 950 of a 1000-byte file answers 50.
size_t File::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < length) {
    const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path_);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::WriteAt(uint64_t offset, const void* data, size_t length) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(data);
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path_);
    }
    done += static_cast<size_t>(n);
  }
}

void File::Truncate(uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) Fail("cannot truncate", path_);
}

void File::Sync() {
  if (::fsync(fd_) != 0) Fail("cannot flush", path_);
}

// F_WRLCK needs a descriptor opened for writing and F_RDLCK one opened for reading, so the File's
// mode limits which lock it can take.
void File::Lock(uint64_t offset, uint64_t length, bool exclusive) {
  SetLock(fd_, exclusive ? F_WRLCK : F_RDLCK, offset, length, path_);
}

void File::Unlock(uint64_t offset, uint64_t length) { SetLock(fd_, F_UNLCK, offset, length, path_); }

}  // namespace velkor::platform
