// The operating-system seam on POSIX (Linux): gettid, CLOCK_MONOTONIC,
// getrandom, localtime_r, mkdir and the host's log-window record. The short
// date and long time formats of this platform are fixed: DD.MM.YYYY and
// HH:MM:SS.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "util/DayNumber.h"
#include "util/Error.h"
#include "velkor/ISqlDatabaseSet.h"

namespace velkor::platform {

namespace {

// Balance of CoInitialize over CoUninitialize on this thread.
thread_local int32_t comInitCount = 0;

// Set by tests only; null means the system clock.
std::atomic<LocalClock> localClock{nullptr};

void FillRandom(uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(bytes + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
}

LocalTimeStamp LocalNow() {
  if (const LocalClock clock = localClock.load(std::memory_order_acquire)) return clock();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  const int32_t ms = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                     static_cast<int32_t>(ts.tv_nsec / 1000000);
  return {DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), ms};
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path without its last component and the separators before it; "/"
// for a child of the root, empty for a single relative component.
std::string ParentOf(const std::string& dir) {
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return {};
  const size_t end = dir.find_last_not_of('/', slash);
  return end == std::string::npos ? std::string("/") : dir.substr(0, end + 1);
}

}  // namespace

uint32_t CurrentThreadID() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);
}

uint32_t CoarseTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);
}

GUID CreateGUID() {
  uint8_t b[16];
  FillRandom(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  GUID g{};
  g.Data1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

double NowLocal() {
  const LocalTimeStamp now = LocalNow();
  return now.day + static_cast<double>(now.msOfDay) / kMsPerDay;
}

int32_t TodayNumber() { return LocalNow().day; }

LocalTimeStamp NowTimeStamp() { return LocalNow(); }

void SetLocalClockForTests(LocalClock clock) { localClock.store(clock, std::memory_order_release); }

bool CreateDirectoryPath(const std::string& dir) {
  if (dir.empty()) return false;
  const size_t end = dir.find_last_not_of('/');
  if (end == std::string::npos) return IsDirectory("/");
  const std::string path = dir.substr(0, end + 1);
  if (IsDirectory(path)) return true;
  const std::string parent = ParentOf(path);
  if (!parent.empty() && parent != path && !CreateDirectoryPath(parent)) return false;
  // Another thread or process may create it first.
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

void SendLogWindowMessage(uintptr_t window, const char* text, int32_t flags) {
  if (window == 0) return;
  const auto* record = reinterpret_cast<const VelkorLogWindow*>(window);
  record->send(record->ctx, kLogWindowMessage, reinterpret_cast<uintptr_t>(text), flags);
}

int32_t CoInitialize() { return ++comInitCount == 1 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (comInitCount > 0) --comInitCount;
}

int32_t ComInitCount() { return comInitCount; }

}  // namespace velkor::platform
