// Shared pieces of the statement log tests: a folder of day files per test,
// factories that log into it, the log window as a host would receive it,
// and a local clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "factory/FactoryTestSupport.h"
#include "factory/ModuleState.h"
#include "platform/Platform.h"
#include "sqllog/LogQueries.h"
#include "support/LogFileImage.h"
#include "util/TrsLayout.h"
#include "velkor/ISqlDatabaseSet.h"

namespace velkor::test {

namespace fs = std::filesystem;
using testsupport::LogFileImage;
using testsupport::LoggedRecord;
using testsupport::ReadLogFile;

inline constexpr TFactoryClasses kLogClasses{&RecordSessionRequest, &CreatePoolQuery};

// The local date and time while a test has set it: a day number (30
// December 1899 = 0) and milliseconds since midnight in one count.
inline std::atomic<int64_t> testClockMs{0};

inline platform::LocalTimeStamp TestClock() {
  const int64_t ms = testClockMs.load();
  return {static_cast<int32_t>(ms / kMsPerDay), static_cast<int32_t>(ms % kMsPerDay)};
}

struct WindowMessage {
  int32_t flags;
  std::string text;
  bool noText;  // wParam 0
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velkor-sqllog-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    window_ = {&LogTest::Receive, this};
    LogWindow.store(reinterpret_cast<uintptr_t>(&window_));
  }
  void TearDown() override {
    LogWindow.store(0);
    platform::SetLocalClockForTests(nullptr);
    fs::remove_all(dir_);
  }

  // From now on the local date and time are Day at Ms.
  static void SetClock(int32_t day, int32_t ms) {
    testClockMs.store(int64_t{day} * kMsPerDay + ms);
    platform::SetLocalClockForTests(&TestClock);
  }

  // A factory logging into the test's folder as ALIAS; Extra adds lines.
  ComPtr<ProbeFactory> LogFactory(const std::string& log, const std::string& extra = "ALIAS NAME=db\n") {
    return MakeFactory(registry_, PgParams() + "SQLLOG=" + log + "\nSQLLogDir=" + dir_.string() + "\n" + extra,
                       kLogClasses);
  }

  std::string DayFile(const std::string& alias, const std::string& date) const {
    return (dir_ / (alias + "-" + date + ".trs")).string();
  }

  // Every window message so far, then none.
  std::vector<WindowMessage> TakeMessages() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }

  // Runs on the writing thread for each message, after it is noted.
  std::function<void(const WindowMessage&)> onMessage_;

  FakeRegistry registry_;
  fs::path dir_;

 private:
  static void Receive(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    auto* self = static_cast<LogTest*>(ctx);
    EXPECT_EQ(msg, kLogWindowMessage);
    const WindowMessage m{static_cast<int32_t>(lparam), wparam ? reinterpret_cast<const char*>(wparam) : "",
                          wparam == 0};
    {
      std::lock_guard lock(self->mutex_);
      self->messages_.push_back(m);
    }
    if (self->onMessage_) self->onMessage_(m);
  }

  VelkorLogWindow window_{};
  std::mutex mutex_;
  std::vector<WindowMessage> messages_;  // guarded by mutex_: any thread may log
};

}  // namespace velkor::test
