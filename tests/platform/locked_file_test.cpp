/*
 * Tests the platform's locked-file layer, a log-window message hook and the clock hook used by
 * tests. The fixture makes a fresh folder for each test and removes it afterwards, and Content
 * reads the file back in binary. The file tests check several things: CreateNewFile creates a file
 * only once; positioned writes and reads land on the right bytes; an exclusive lock shuts out any
 * other open in this process or in a forked child; and a file's id follows its node rather than
 * its path.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/LockedFile.h"
#include "platform/Platform.h"
#include "util/Error.h"
#include "velkor/ISqlDatabaseSet.h"

namespace velkor::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class LockedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test processes from sharing or removing
    // each other's folder.
    dir_ = fs::temp_directory_path() / ("velkor-locked-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    path_ = (dir_ / "day.trs").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(LockedFileTest, NewFileAppearsOnceWithItsWholeContent) {
  ASSERT_TRUE(CreateNewFile(path_, "head", 4));
  // A second creation at the same path returns false rather than throwing, and the first content
  // stays as it was.
  EXPECT_FALSE(CreateNewFile(path_, "other", 5));
  EXPECT_EQ(Content(), "head");
  // No draft is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  try {
    CreateNewFile((dir_ / "missing" / "x.trs").string(), "x", 1);
    FAIL() << "created a file in a missing folder";
  } catch (const Error& e) {
    // The error text must name the path that could not be created.
    EXPECT_NE(std::string(e.what()).find("missing/x.trs"), std::string::npos) << e.what();
  }
}

TEST_F(LockedFileTest, PositionedReadsAndWrites) {
  ASSERT_TRUE(CreateNewFile(path_, "0123456789", 10));
  {
    LockedFile f(path_, LockedFile::Lock::Exclusive);
    // The pieces are written one after another from offset 8, so "ab", "" and "cde" fill bytes 8
    // to 12 and the file grows from 10 to 13 bytes; the empty piece adds nothing.
    f.WriteAt(8, {{"ab", 2}, {"", 0}, {"cde", 3}});
    f.WriteAt(0, {{"X", 1}});
    EXPECT_EQ(f.Size(), 13u);
    char buf[4] = {};
    // Bytes 9 to 11 of "X1234567abcde" are "bcd".
    f.ReadAt(buf, 3, 9);
    EXPECT_EQ(std::string(buf, 3), "bcd");
    // From offset 11 only 2 bytes remain, so ReadSomeAt returns that short count, while ReadAt for
    // the same 4 bytes throws.
    EXPECT_EQ(f.ReadSomeAt(buf, 4, 11), 2u);
    EXPECT_THROW(f.ReadAt(buf, 4, 11), Error);
  }
  EXPECT_EQ(Content(), "X1234567abcde");
  // Opening a file that does not exist throws instead of creating it.
  EXPECT_THROW(LockedFile((dir_ / "none").string(), LockedFile::Lock::Shared), Error);
}

TEST_F(LockedFileTest, ExclusiveLockExcludesEveryOtherOpenOfTheFile) {
  ASSERT_TRUE(CreateNewFile(path_, "x", 1));
  auto holder = std::make_unique<LockedFile>(path_, LockedFile::Lock::Exclusive);
  // Another open in the same process is shut out just as another process is.
  try {
    // The 30 ms timeout bounds the wait, and the error message must report that wait.
    LockedFile(path_, LockedFile::Lock::Exclusive, milliseconds(30));
    FAIL() << "two exclusive holders";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("stayed locked by another writer for 30 ms"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LockedFile(path_, LockedFile::Lock::Shared, milliseconds(30)), Error);
  holder.reset();

  LockedFile reader1(path_, LockedFile::Lock::Shared, milliseconds(30));
  LockedFile reader2(path_, LockedFile::Lock::Shared, milliseconds(30));
  // Both shared opens refer to the same file, so their ids match.
  EXPECT_EQ(reader1.Id(), reader2.Id());
  // Shared holders keep a writer out just as a writer keeps readers out.
  EXPECT_THROW(LockedFile(path_, LockedFile::Lock::Exclusive, milliseconds(30)), Error);
}

TEST_F(LockedFileTest, AWriterWaitsForAHolderInAnotherProcess) {
  ASSERT_TRUE(CreateNewFile(path_, "-", 1));
  // The pipe lets the parent wait until the child really holds the lock before it tries to take
  // it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LockedFile f(path_, LockedFile::Lock::Exclusive);
    (void)!::write(ready[1], "L", 1);
    // The sleep keeps the lock held while the parent waits; _exit then skips f's destructor, so
    // the lock goes only as the process ends.
    std::this_thread::sleep_for(milliseconds(150));
    f.WriteAt(0, {{"C", 1}});  // last thing before the lock goes
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    // This open must block until the child's lock is gone, so the byte it reads is the 'C' written
    // last.
    LockedFile f(path_, LockedFile::Lock::Exclusive);
    char seen = 0;
    f.ReadAt(&seen, 1, 0);
    EXPECT_EQ(seen, 'C') << "the lock was granted while the other process held it";
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must have ended normally with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(LockedFileTest, FileIdentitySurvivesRenamesNotRecreation) {
  ASSERT_TRUE(CreateNewFile(path_, "x", 1));
  FileId before{}, again{};
  ASSERT_TRUE(FileIdOf(path_, before));
  // A locked open reports the same id that FileIdOf reads from the path.
  EXPECT_EQ(LockedFile(path_, LockedFile::Lock::Shared).Id(), before);
  {
    LockedFile held(path_, LockedFile::Lock::Shared);  // keeps the old file's node in use
    // Deletion succeeds once even while the file is held open; a second delete and an id lookup by
    // path then fail.
    EXPECT_TRUE(DeleteFile(path_));
    EXPECT_FALSE(DeleteFile(path_));
    EXPECT_FALSE(FileIdOf(path_, again));
    ASSERT_TRUE(CreateNewFile(path_, "y", 1));
    ASSERT_TRUE(FileIdOf(path_, again));
    // A new file at the same path gets a new id, while the held handle keeps the old one.
    EXPECT_NE(again, before);
    EXPECT_EQ(held.Id(), before);
  }
  EXPECT_FALSE(FileIdOf(dir_.string(), again));  // a folder is not a file
}

struct Received {
  int calls = 0;
  uint32_t msg = 0;
  std::string text;
  bool nullText = false;
  intptr_t lparam = 0;
};

// Records each call; a zero wparam stands for a null text, and any other value is read as a
// pointer to a C string.
void Receive(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  auto* r = static_cast<Received*>(ctx);
  ++r->calls;
  r->msg = msg;
  r->nullText = wparam == 0;
  r->text = wparam ? reinterpret_cast<const char*>(wparam) : "";
  r->lparam = lparam;
}

TEST(LogWindow, MessagesReachTheHostsRecord) {
  Received got;
  VelkorLogWindow window{Receive, &got};
  // The address of the window record is the handle passed to SendLogWindowMessage.
  const auto handle = reinterpret_cast<uintptr_t>(&window);

  SendLogWindowMessage(handle, "select 1", -1);
  EXPECT_EQ(got.calls, 1);
  EXPECT_EQ(got.msg, 0x0403u);
  EXPECT_EQ(got.text, "select 1");
  EXPECT_EQ(got.lparam, -1);

  // A null text arrives as a zero wparam.
  SendLogWindowMessage(handle, nullptr, 2);
  EXPECT_EQ(got.calls, 2);
  EXPECT_TRUE(got.nullText);
  EXPECT_EQ(got.lparam, 2);

  // A zero handle is dropped without calling the hook, so the count stays at 2.
  SendLogWindowMessage(0, "ignored", 1);
  EXPECT_EQ(got.calls, 2);
}

// Day 45000, 1500 ms into that day.
LocalTimeStamp FixedClock() { return {45000, 1500}; }

TEST(LocalClock, TestsCanSetTheLocalDateAndTime) {
  SetLocalClockForTests(FixedClock);
  const LocalTimeStamp t = NowTimeStamp();
  const int32_t today = TodayNumber();
  const double now = NowLocal();
  // The hook is cleared before the checks, so the last check reads the system clock again.
  SetLocalClockForTests(nullptr);
  EXPECT_EQ(t.day, 45000);
  EXPECT_EQ(t.msOfDay, 1500);
  EXPECT_EQ(today, 45000);
  // NowLocal is the day plus the fraction of the day: 45000 + 1500 / 86400000, about
  // 45000.0000174.
  EXPECT_DOUBLE_EQ(now, 45000 + 1500.0 / 86400000);
  EXPECT_GT(TodayNumber(), 45000);  // the system clock again
}

}  // namespace
}  // namespace velkor::platform
