// The factory's log writer and its day files, read back byte by byte.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "LogTestSupport.h"
#include "platform/LockedFile.h"

namespace velkor::test {
namespace {

// Day number 45000, counted from 30 December 1899, which the tests expect to be named 2023-03-15
// in day file names.
constexpr int32_t k15March2023 = 45000;

// Copies Text into a local text and logs it as User with Flags; the tests read the answer as the
// offset the record was written at, and 0 as no record written.
int32_t Write(TSqlDatabaseFactory* f, std::string_view text, int32_t flags = 1, uint32_t* target = nullptr,
              int32_t user = 7) {
  TLocalText<64> t;
  t.Add(text);
  return f->WriteSQLLog(t, user, flags, 0, target);
}

// The file's raw content, for byte-exact comparisons.
std::string Bytes(const std::string& path) { return ReadLogFile(path).bytes; }

using FileWriter = LogTest;

TEST_F(FileWriter, NewFileHeaderAndRecordOffsets) {
  // Midnight of that day, so the first record's time is the day's start exactly.
  SetClock(k15March2023, 0);
  auto f = LogFactory("full");
  const std::string file = DayFile("db", "2023-03-15");
  EXPECT_EQ(f->FSQLLogFile, file);
  LogFileImage log = ReadLogFile(file);
  // A new day file is only its 236-byte header, so the first record always lands at offset 236.
  EXPECT_EQ(log.bytes.size(), 236u);
  const auto& head = trs::NewLogFileHead();
  EXPECT_EQ(log.bytes, std::string(head.begin(), head.end()));

  // A record with empty text takes 33 bytes: 236 + 33 = 269 is both the new EndPos and the next
  // record's offset.
  EXPECT_EQ(Write(f.get(), "", 1), 236);  // exactly at midnight
  log = ReadLogFile(file);
  EXPECT_EQ(log.header.RecordCount, 1);
  EXPECT_EQ(log.header.EndPos, 269u);
  SetClock(k15March2023, 1500);
  // "abc" adds three bytes to the 33, so the file ends at 269 + 36 = 305.
  EXPECT_EQ(Write(f.get(), "abc", -1, nullptr, -3), 269);

  log = ReadLogFile(file);
  ASSERT_FALSE(log.fault) << log.fault->Reason;
  EXPECT_EQ(log.bytes.size(), 305u);
  EXPECT_EQ(log.header.RecordCount, 2);
  EXPECT_EQ(log.header.EndPos, 305u);
  ASSERT_EQ(log.records.size(), 2u);
  // The stored time is the day number plus 693594, in milliseconds, so 1500 ms after midnight adds
  // exactly 1500.
  const double midnight = (k15March2023 + 693594.0) * 86400000.0;
  EXPECT_EQ(log.records[0].time, midnight);
  EXPECT_EQ(log.records[1].time, midnight + 1500);
  EXPECT_EQ(log.records[1].thread, static_cast<int64_t>(platform::CurrentThreadID()));
  EXPECT_EQ(log.records[1].user, -3);
  EXPECT_EQ(log.records[1].flags, -1);
  EXPECT_EQ(log.records[1].elapsed, 0);
  EXPECT_EQ(log.records[1].text, "abc");
  EXPECT_EQ(static_cast<uint8_t>(log.bytes[269]), 0xFF);  // presence bits
}

TEST_F(FileWriter, ADayChangeMakesTheNextDaysFileAndAnExistingOneIsAppendedTo) {
  // The last millisecond of 15 March.
  SetClock(k15March2023, 86399999);
  auto f = LogFactory("full");
  EXPECT_EQ(Write(f.get(), "late"), 236);
  // Ten milliseconds into 16 March: the writer leaves the old file and starts a new one, its first
  // record again at 236.
  SetClock(k15March2023 + 1, 10);
  EXPECT_EQ(Write(f.get(), "early"), 236);
  EXPECT_EQ(f->FSQLLogFile, DayFile("db", "2023-03-16"));
  EXPECT_EQ(ReadLogFile(DayFile("db", "2023-03-15")).records.size(), 1u);
  EXPECT_EQ(ReadLogFile(DayFile("db", "2023-03-16")).records.size(), 1u);

  // Another factory of the alias, started on that day, keeps the file.
  auto g = LogFactory("full");
  // A second factory finds the day file already there and appends after "early": 236 + 33 + 5 =
  // 274.
  EXPECT_EQ(Write(g.get(), "more"), 274);
  const LogFileImage day2 = ReadLogFile(DayFile("db", "2023-03-16"));
  ASSERT_EQ(day2.records.size(), 2u);
  EXPECT_EQ(day2.records[0].text, "early");
  EXPECT_EQ(day2.records[1].text, "more");
}

TEST_F(FileWriter, WithoutALogFolderNothingIsWrittenAndTheWindowHearsOnce) {
  auto f = MakeFactory(registry_, PgParams() + "SQLLOG=full\n", kLogClasses);
  EXPECT_EQ(f->SQLLogType(), 1);
  // The write fails without a folder, answers 0 and turns the log off, so "second" is neither
  // written nor sent to the window.
  EXPECT_EQ(Write(f.get(), "first"), 0);
  EXPECT_EQ(f->SQLLogType(), 0);
  EXPECT_FALSE(f->SQLLogWanted());
  EXPECT_EQ(Write(f.get(), "second"), 0);
  const std::vector<WindowMessage> heard = TakeMessages();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].text, "first");
}

TEST_F(FileWriter, TheWindowHearsEveryHandledRecordAlsoAFailedOne) {
  auto f = LogFactory("full");
  Write(f.get(), "select 1", 2);
  // A record with no text is still sent, as a message whose wParam is 0.
  TText noStore;
  f->WriteSQLLog(noStore, 1, 1, 0);
  // A file that is no log: the record is lost, the window still hears of it.
  std::ofstream(f->FSQLLogFile, std::ios::trunc) << "not a log";
  // The record cannot go into a file without a log header; it answers 0 and leaves the bytes as
  // they were.
  EXPECT_EQ(Write(f.get(), "lost", -1), 0);
  EXPECT_EQ(Bytes(f->FSQLLogFile), "not a log");

  const std::vector<WindowMessage> heard = TakeMessages();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].flags, 2);
  EXPECT_EQ(heard[0].text, "select 1");
  EXPECT_EQ(heard[1].flags, 1);
  EXPECT_TRUE(heard[1].noText);
  EXPECT_EQ(heard[2].flags, -1);
  EXPECT_EQ(heard[2].text, "lost");
}

TEST_F(FileWriter, ElapsedTimeChangesOnlyItsFourBytes) {
  auto f = LogFactory("full");
  uint32_t target = 0;
  Write(f.get(), "one");
  const int32_t pos = Write(f.get(), "two", 1, &target);
  Write(f.get(), "three");
  const std::string before = Bytes(f->FSQLLogFile);

  // Position 0 names no record, so nothing changes.
  f->UpdateSQLLogElapsed(0, 99, target);
  EXPECT_EQ(Bytes(f->FSQLLogFile), before);
  f->UpdateSQLLogElapsed(static_cast<uint32_t>(pos), 0x01020304, target);
  std::string expected = before;
  // The elapsed time lies 25 bytes into the record, low byte first: 0x01020304 becomes 04 03 02
  // 01.
  expected.replace(static_cast<size_t>(pos) + 25, 4, "\x04\x03\x02\x01");
  EXPECT_EQ(Bytes(f->FSQLLogFile), expected);
}

// A position belongs to the file it was written to; once records go to
// another file its elapsed time would land in some other record.
TEST_F(FileWriter, ElapsedTimeOfAFileNoLongerCurrentIsNotWritten) {
  SetClock(k15March2023, 1000);
  auto f = LogFactory("full");
  uint32_t target = 0;
  // Target is filled by this write and ties its position to the 15 March file.
  ASSERT_EQ(Write(f.get(), "yesterday", 1, &target), 236);
  SetClock(k15March2023 + 1, 1000);
  ASSERT_EQ(Write(f.get(), "today"), 236);
  // Offset 236 with that target would hit "today" in the new file, so neither file is written.
  f->UpdateSQLLogElapsed(236, 500, target);
  EXPECT_EQ(ReadLogFile(DayFile("db", "2023-03-16")).records[0].elapsed, 0);
  EXPECT_EQ(ReadLogFile(DayFile("db", "2023-03-15")).records[0].elapsed, 0);  // not touched again

  // "today" took 33 + 5 bytes, so "clear" starts at 274.
  ASSERT_EQ(Write(f.get(), "clear", 1, &target), 274);
  f->ClearSQLLog();
  EXPECT_FALSE(fs::exists(DayFile("db", "2023-03-16")));
  EXPECT_EQ(Write(f.get(), "after"), 236);
  EXPECT_EQ(Write(f.get(), "again"), 274);
  // Target comes from the write before the clear; offset 274 now holds "again", yet its elapsed
  // time stays 0.
  f->UpdateSQLLogElapsed(274, 500, target);
  const LogFileImage log = ReadLogFile(DayFile("db", "2023-03-16"));
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_EQ(log.records[1].text, "again");
  EXPECT_EQ(log.records[1].elapsed, 0);
}

// Writers of one factory, and of two factories sharing the file, on
// several threads: every record once, the file whole.
TEST_F(FileWriter, ConcurrentWritersLoseNothing) {
  // No window is set, so the 1200 writes only go to the file.
  LogWindow.store(0);
  auto f = LogFactory("full");
  auto g = LogFactory("full");
  constexpr int kThreads = 4;
  constexpr int kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        // Odd threads write through f, even ones through g; each write must answer a nonzero
        // offset.
        EXPECT_NE(Write(t % 2 ? f.get() : g.get(), "t" + std::to_string(t) + "/" + std::to_string(i)), 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const LogFileImage log = ReadLogFile(f->FSQLLogFile);
  ASSERT_FALSE(log.fault) << log.fault->Reason;
  std::set<std::string> texts;
  for (const LoggedRecord& r : log.records) texts.insert(r.text);
  // The count catches lost records, the set of texts catches duplicated ones.
  EXPECT_EQ(log.records.size(), size_t{kThreads * kRecords});
  EXPECT_EQ(texts.size(), size_t{kThreads * kRecords});
}

// Runs Body in a child process; answers its exit status.
template <class Body>
pid_t Fork(Body body) {
  // In the child fork answers 0; in the parent the child's pid, or -1 when no child was made.
  const pid_t child = ::fork();
  if (child == 0) {
    // _exit ends the child without running exit handlers or the test framework's end of run.
    body();
    ::_exit(0);
  }
  return child;
}

// True only when the child ran to a normal end with exit status 0.
bool ExitedWell(pid_t child) {
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FileWriter, TwoProcessesOnOneFileLoseNothing) {
  LogWindow.store(0);
  constexpr int kRecords = 500;
  // A factory made only to learn the path; every factory of this test has the same alias, folder
  // and day, so all write to this file.
  const std::string file = LogFactory("full")->FSQLLogFile;
  auto writeAll = [&](const char* who) {
    auto f = LogFactory("full");
    int written = 0;
    for (int i = 0; i < kRecords; ++i) written += Write(f.get(), who + std::to_string(i)) != 0;
    return written;
  };
  const pid_t child = Fork([&] {
    // A failed write makes the child exit with 1, which ExitedWell reports.
    if (writeAll("child ") != kRecords) ::_exit(1);
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(writeAll("parent "), kRecords);
  EXPECT_TRUE(ExitedWell(child));

  const LogFileImage log = ReadLogFile(file);
  ASSERT_FALSE(log.fault) << log.fault->Reason;
  std::set<std::string> texts;
  for (const LoggedRecord& r : log.records) texts.insert(r.text);
  EXPECT_EQ(texts.size(), size_t{2 * kRecords});
  EXPECT_EQ(log.records.size(), size_t{2 * kRecords});
}

// The file held by another process for a while: the writer waits for it
// instead of losing its record.
TEST_F(FileWriter, AWriterWaitsForTheFileInsteadOfLosingTheRecord) {
  auto f = LogFactory("full");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string file = f->FSQLLogFile;
  const pid_t child = Fork([&] {
    // The child holds an exclusive lock on the day file until it ends.
    platform::LockedFile held(file, platform::LockedFile::Lock::Exclusive);
    (void)!::write(ready[1], "L", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  char c;
  // Blocks until the child has the lock, so the write below starts while the file is held.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The record still lands at 236: the writer waited for the lock rather than giving up.
  EXPECT_EQ(Write(f.get(), "waited"), 236);
  EXPECT_TRUE(ExitedWell(child));
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadLogFile(file).records.at(0).text, "waited");
}

TEST_F(FileWriter, ClearingStartsTheFileAnew) {
  auto f = LogFactory("full");
  Write(f.get(), "a");
  Write(f.get(), "b");
  const std::string file = f->FSQLLogFile;
  f->ClearSQLLog();
  // Clearing also forgets the current file, so the next write opens it anew.
  EXPECT_TRUE(f->FSQLLogFile.empty());
  EXPECT_FALSE(fs::exists(file));
  f->ClearSQLLog();  // nothing to clear
  // The next write recreates the same day file with a fresh header, its record at 236.
  EXPECT_EQ(Write(f.get(), "c"), 236);
  const LogFileImage log = ReadLogFile(file);
  EXPECT_EQ(log.header.RecordCount, 1);
  EXPECT_EQ(log.records.at(0).text, "c");
}

}  // namespace
}  // namespace velkor::test
