/*
 * Checks platform helpers: thread ids, the tick counter, GUID creation and its text form,
 * agreement among the local clock readings, building folder paths, and per-thread pairing of COM
 * initialisation calls. The DirectoryPath fixture makes a fresh folder named by the thread id for
 * each test and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "util/DayNumber.h"
#include "util/TText.h"

namespace velkor::platform {
namespace {

namespace fs = std::filesystem;

TEST(Platform, ThreadIdsAreNonZeroStableAndDistinct) {
  const uint32_t mine = CurrentThreadID();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(CurrentThreadID(), mine);
  uint32_t other = 0;
  // The id read on another thread must be non-zero and differ from this thread's.
  std::thread([&other] { other = CurrentThreadID(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Platform, TickCountDoesNotRunBackwards) {
  const uint32_t first = TickCount();
  const uint32_t second = TickCount();
  // Subtracting as unsigned absorbs a wrap: first 0xFFFFFFF0 and second 0x10 give 0x20, while a
  // backwards step gives 0x80000000 or more.
  EXPECT_LT(static_cast<uint32_t>(second - first), 0x80000000u);  // modulo the 32-bit wrap
}

TEST(Platform, GuidsAreRandomVersionFour) {
  std::set<std::string> texts;
  for (int i = 0; i < 16; ++i) {
    const GUID g = CreateGUID();
    // A version-4 GUID has 4 in the top nibble of Data3 and the bits 10 at the top of Data4[0].
    EXPECT_EQ(g.Data3 & 0xF000, 0x4000);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    TLocalText<40> t;
    t.Assign(g);
    EXPECT_EQ(t.ByteAt(15), '4');
    GUID back{};
    ASSERT_TRUE(t.GetGUID(back));
    // The text form must parse back to the same GUID.
    EXPECT_EQ(back, g);
    texts.insert(std::string(t.View()));
  }
  // Sixteen distinct texts show that no GUID repeated within the loop.
  EXPECT_EQ(texts.size(), 16u);
}

TEST(Platform, LocalClockReadingsAgree) {
  // Retried so that a midnight between the readings cannot fail the test.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int32_t before = TodayNumber();
    const LocalTimeStamp stamp = NowTimeStamp();
    const double now = NowLocal();
    if (TodayNumber() != before) continue;
    EXPECT_EQ(stamp.day, before);
    // Truncating NowLocal gives the day number, so its whole part must equal TodayNumber.
    EXPECT_EQ(static_cast<int32_t>(now), before);
    EXPECT_GE(stamp.msOfDay, 0);
    EXPECT_LT(stamp.msOfDay, kMsPerDay);
    EXPECT_GT(before, DayNumberOf(2020, 1, 1));
    return;
  }
  FAIL() << "the day changed between every pair of readings";
}

class DirectoryPath : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velkor-dirs-" + std::to_string(CurrentThreadID()));
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(DirectoryPath, CreatesMissingLevelsAndAcceptsExisting) {
  EXPECT_TRUE(CreateDirectoryPath(root_.string()));
  // Calling it on an existing folder succeeds and creates nothing inside.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 0);

  const fs::path deep = root_ / "one" / "two";
  EXPECT_TRUE(CreateDirectoryPath(deep.string()));
  EXPECT_TRUE(fs::is_directory(deep));

  // Trailing separators, here doubled, are accepted.
  EXPECT_TRUE(CreateDirectoryPath((root_ / "three" / "four" / "").string() + "/"));
  EXPECT_TRUE(fs::is_directory(root_ / "three" / "four"));
  // The root folder already exists and counts as success.
  EXPECT_TRUE(CreateDirectoryPath("/"));
}

TEST_F(DirectoryPath, FailsBelowAFile) {
  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(CreateDirectoryPath(file.string()));
  // A path that runs through a file fails and leaves no partial folder behind.
  EXPECT_FALSE(CreateDirectoryPath((file / "sub" / "dir").string()));
  EXPECT_FALSE(fs::exists(file / "sub"));
  // An empty path fails.
  EXPECT_FALSE(CreateDirectoryPath(""));
}

TEST(Platform, ComInitialisationPairsPerThread) {
  // The count is kept per thread and starts at 0 on this one.
  EXPECT_EQ(ComInitCount(), 0);
  EXPECT_EQ(CoInitialize(), S_OK);
  // A second call on the same thread reports S_FALSE but still counts, so two CoUninitialize calls
  // are needed to balance it.
  EXPECT_EQ(CoInitialize(), S_FALSE);
  EXPECT_EQ(ComInitCount(), 2);

  std::thread([] {
    // A new thread starts with its own count of 0, unaffected by the main thread's 2.
    EXPECT_EQ(ComInitCount(), 0);
    EXPECT_EQ(CoInitialize(), S_OK);
    CoUninitialize();
    EXPECT_EQ(ComInitCount(), 0);
  }).join();

  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many leaves the balance at 0
  EXPECT_EQ(ComInitCount(), 0);
  // After the extra call, initialising again answers S_OK as the first call did.
  EXPECT_EQ(CoInitialize(), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace velkor::platform
