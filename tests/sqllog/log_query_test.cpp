// The logging query classes on the test cluster: the record texts with
// their parameter values, which records each class writes when a
// statement succeeds or fails, the monitor threshold and elapsed times.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"

namespace velkor::test {
namespace {

using std::chrono::milliseconds;

// The flags and text of a record, comparable as one value.
struct Record {
  int32_t flags;
  std::string text;
  bool operator==(const Record&) const = default;
};

// Lets gtest print a Record when an expectation fails.
void PrintTo(const Record& r, std::ostream* os) { *os << "{" << r.flags << ", \"" << r.text << "\"}"; }

class LogQueries : public LogTest {
 protected:
  // Reads the current file on each call, so it sees records written since the last read.
  std::vector<Record> Records(ProbeFactory* f) {
    std::vector<Record> out;
    for (const LoggedRecord& r : ReadLogFile(f->FSQLLogFile).records) out.push_back({r.flags, r.text});
    return out;
  }
  std::vector<LoggedRecord> Logged(ProbeFactory* f) { return ReadLogFile(f->FSQLLogFile).records; }
};

using ParamSetter = std::function<void(dac::Params&)>;

TEST_F(LogQueries, RecordTextsFillInParametersInListOrder) {
  struct Case {
    const char* sql;
    ParamSetter params;
    const char* logged;
  } cases[] = {
      {"select :A + 0 as a, :B as b",
       [](dac::Params& p) {
         p.Add("A").SetAsInteger(5);
         p.Add("B").SetAsString("x");
       },
       "select 5 + 0 as a, 'x' as b"},
      {"select :A + 0 as a, :B as b",  // the list's order, not the names
       [](dac::Params& p) {
         p.Add("B").SetAsString("x");
         p.Add("A").SetAsInteger(5);
       },
       "select 'x' + 0 as a, 5 as b"},
      {"select ?::int, ?::int, ?::int",
       [](dac::Params& p) {
         p.Add().SetAsInteger(1);
         p.Add().SetAsInteger(2);
       },
       "select 1::int, 2::int, <error>::int"},
      {"select :A, :Bee", [](dac::Params& p) { p.Add("A").SetAsSmallInt(-1); }, "select -1, <error>Bee"},
      {"select ':x' as c -- :y\r\n, 1::int as n", {}, "select ':x' as c -- :y\r\n, 1::int as n"},
      {"select 1\nas n", {}, "select 1\r\nas n"},
      {"select 'a\rb' as s,\r\n:N as n\n", [](dac::Params& p) { p.Add("N").SetAsInteger(3); },
       "select 'a\r\nb' as s,\r\n3 as n"},
      // Markers in literals, comments and casts take nothing, as when the statement ran.
      {"select ':A' as s, :A::int as n /* :A */", [](dac::Params& p) { p.Add("A").SetAsInteger(5); },
       "select ':A' as s, 5::int as n /* :A */"},
      {"select :N as n, :D as d, :T as t, :B as b, :F as f, :L as l, :S as s",
       [](dac::Params& p) {
         p.Add("N").SetDataType(dac::ftInteger);
         p.Add("D").SetAsDate(45000.75);
         p.Add("T").SetAsDateTime(45000.75);
         p.Add("B").SetAsBlob(std::string("\x01" "ab\0c", 5));
         p.Add("F").SetAsFloat(2.5);
         p.Add("L").SetAsLargeInt(1000000000000);
         p.Add("S").SetAsString("\xCE'\xEA");  // a quote inside stays single
       },
       "select null as n, 15.03.2023 as d, 15.03.2023 18:00:00 as t, <blob> as b, 2,5 as f, 1000000000000 as l, "
       "'\xCE'\xEA' as s"},
  };
  // "updates" writes a flags 1 record before each Execute.
  auto f = LogFactory("updates");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Each case starts with an empty log, so records[0] is that case's record.
    f->ClearSQLLog();
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
    q->SetSQL(c.sql);
    if (c.params) c.params(q->GetParams());
    // Some statements fail on the server; their record was written before they ran.
    try {
      q->Execute();
    } catch (const Error&) {
      // Some of these cannot run; their record 1 is written first all the same.
    }
    const std::vector<Record> records = Records(f.get());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], (Record{1, c.logged}));
  }
}

TEST_F(LogQueries, BlobsAreShownWhenTheFactoryLogsThem) {
  // With alias "configuration" the factory logs blobs.
  auto f = LogFactory("updates", "ALIAS NAME=configuration\n");
  EXPECT_TRUE(f->LogBlobs());
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("select length(:B) as n");
  q->GetParams().Add("B").SetAsBlob(std::string("ab\0c", 4));
  q->Execute();
  // The blob's bytes appear in place of the marker, up to its zero byte.
  EXPECT_EQ(Records(f.get()), (std::vector<Record>{{1, "select length(ab) as n"}}));
}

// Which records each class writes for Execute and for an open, when the
// statement succeeds and when the server rejects it.
TEST_F(LogQueries, EachClassWritesItsRecords) {
  // A record holds the statement, the server's message, or the message, CR LF and the statement.
  enum Text { kSQL, kMessage, kMessageAndSQL };
  struct Case {
    const char* log;
    bool open;  // Open, else Execute
    const char* sql;
    std::vector<std::pair<int32_t, Text>> records;
  } cases[] = {
      {"updates", false, "create temporary table t1 (n int)", {{1, kSQL}}},
      {"updates", false, "insert into no_such_table values (1)", {{1, kSQL}, {-1, kMessage}}},
      {"updates", true, "select 1 as n", {}},
      {"updates", true, "select * from no_such_table", {{-1, kMessageAndSQL}}},
      {"full", true, "select 1 as n", {{2, kSQL}}},
      {"full", true, "select * from no_such_table", {{2, kSQL}, {-1, kMessageAndSQL}, {-1, kMessage}}},
      {"full", false, "create temporary table t1 (n int)", {{1, kSQL}}},
      {"full", false, "insert into no_such_table values (1)", {{1, kSQL}, {-1, kMessage}}},
      {":100000", true, "select 1 as n", {}},
      {":100000", true, "select * from no_such_table", {{-1, kMessageAndSQL}, {-1, kMessageAndSQL}}},
      {":100000", false, "insert into no_such_table values (1)", {{1, kSQL}, {-1, kMessage}}},
      {"full:100000", true, "select 1 as n", {{2, kSQL}}},
      {"full:100000", true, "select * from no_such_table", {{2, kSQL}, {-1, kMessage}}},
      {"full:100000", false, "insert into no_such_table values (1)", {{1, kSQL}, {-1, kMessage}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.log) + (c.open ? " open " : " execute ") + c.sql);
    // Each case gets its own alias, so its own day file.
    auto f = LogFactory(c.log, "ALIAS NAME=case" + std::to_string(++n) + "\n");
    std::string message;
    {
      // The query is destroyed before the file is read, so a record written when it is let go is
      // counted too.
      std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
      q->SetSQL(c.sql);
      try {
        c.open ? q->Open() : q->Execute();
      } catch (const Error& e) {
        message = e.message();  // reaches the caller unchanged
      }
    }
    std::vector<Record> expected;
    for (const auto& [flags, text] : c.records) {
      // Turns each expected kind of text into the text itself, using the message caught above.
      expected.push_back({flags, text == kSQL       ? c.sql
                                 : text == kMessage ? message
                                                    : message + "\r\n" + c.sql});
    }
    EXPECT_EQ(Records(f.get()), expected);
    // Every record carries the user the query was made for.
    for (const LoggedRecord& r : Logged(f.get())) EXPECT_EQ(r.user, 7);
  }
}

TEST_F(LogQueries, TheMonitorLogsOpensSlowerThanItsThreshold) {
  auto f = LogFactory(":300");
  // ":300" sets a 300 ms threshold with no "full" logging.
  EXPECT_EQ(f->MaxMonTime(), 300u);
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("select 1 as n");
  // A fast open stays below the threshold and writes nothing.
  q->Open();
  q->SetSQL("select pg_sleep(0.5) as slept");
  // 500 ms exceeds 300, so this open is logged with flags 2.
  q->Open();
  // Execute of a statement with rows: its run counts towards the open.
  q->SetSQL("select pg_sleep(0.4) as slept");
  // 400 ms also exceeds the threshold: the Execute's flags 1 record and then a flags 2 record for
  // its rows.
  q->Execute();
  const std::vector<LoggedRecord> logged = Logged(f.get());
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ((Record{logged[0].flags, logged[0].text}), (Record{2, "select pg_sleep(0.5) as slept"}));
  EXPECT_EQ(logged[0].elapsed, 0);  // written after the open, not timed
  EXPECT_EQ((Record{logged[1].flags, logged[1].text}), (Record{1, "select pg_sleep(0.4) as slept"}));
  EXPECT_EQ((Record{logged[2].flags, logged[2].text}), (Record{2, "select pg_sleep(0.4) as slept"}));
}

TEST_F(LogQueries, FullMonitoringStoresElapsedTimes) {
  // A 1 ms threshold times almost every statement.
  auto f = LogFactory("full:1");
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("do $$ begin perform pg_sleep(0.1); end $$");
  q->Execute();
  q->SetSQL("select 1 as n");
  q->Open();
  std::this_thread::sleep_for(milliseconds(200));
  q->Close();
  // Execute of a statement with rows: the open's record takes the time.
  q->SetSQL("select pg_sleep(0.1) as slept");
  q->Execute();
  q->Close();
  // A query let go while open is closed first, and timed.
  q->SetSQL("select 2 as n");
  q->Open();
  std::this_thread::sleep_for(milliseconds(100));
  q.reset();

  const std::vector<LoggedRecord> logged = Logged(f.get());
  ASSERT_EQ(logged.size(), 5u);
  // Minimum elapsed times in order: the do block's 100 ms sleep, the open held 200 ms until Close,
  // the Execute record, the 100 ms pg_sleep, and the open let go after 100 ms.
  const std::pair<int32_t, int32_t> flagsAndAtLeast[] = {{1, 100}, {2, 200}, {1, 0}, {2, 100}, {2, 100}};
  for (size_t i = 0; i < logged.size(); ++i) {
    EXPECT_EQ(logged[i].flags, flagsAndAtLeast[i].first) << i;
    EXPECT_GE(logged[i].elapsed, flagsAndAtLeast[i].second) << i;
  }
  // The time of an Execute with rows goes to the open's record, leaving its own record at 0.
  EXPECT_EQ(logged[2].elapsed, 0);
}

// The statement ran: a failed elapsed update is no error of the statement.
TEST_F(LogQueries, AFailedElapsedUpdateIsNotTheStatementsError) {
  auto f = LogFactory("full:1");
  // The file is removed as soon as the Execute's record is heard, so the later elapsed update has
  // no file to write.
  onMessage_ = [&](const WindowMessage& m) {
    if (m.flags == 1) fs::remove(f->FSQLLogFile);
  };
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("create temporary table t2 (n int)");
  EXPECT_NO_THROW(q->Execute());
  // The failed update does not recreate the file.
  EXPECT_FALSE(fs::exists(f->FSQLLogFile));
}

// The log cleared while a statement runs: its elapsed time must not land in
// the record that now has its offset.
TEST_F(LogQueries, ElapsedTimeOfAClearedLogGoesNowhere) {
  auto f = LogFactory("full:1");
  bool cleared = false;
  onMessage_ = [&](const WindowMessage& m) {
    // Acts only on the first flags 1 message; exchange marks it done.
    if (m.flags != 1 || std::exchange(cleared, true)) return;
    f->ClearSQLLog();
    TLocalText<16> text;
    text.Add("other");
    // "other" takes offset 236, the offset the statement's own record had before the clear.
    f->WriteSQLLog(text, 9, 1, 0);
  };
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("do $$ begin perform pg_sleep(0.05); end $$");
  q->Execute();
  const std::vector<LoggedRecord> logged = Logged(f.get());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].offset, 236u);
  EXPECT_EQ(logged[0].text, "other");
  // The statement slept 50 ms, yet its time is not written into "other".
  EXPECT_EQ(logged[0].elapsed, 0);
}

TEST_F(LogQueries, EveryRecordReachesTheWindow) {
  auto f = LogFactory("full");
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("select * from no_such_table");
  // With "full" a failed open writes a flags 2 record and then error records.
  EXPECT_THROW(q->Open(), Error);
  const std::vector<WindowMessage> heard = TakeMessages();
  const std::vector<Record> records = Records(f.get());
  ASSERT_EQ(heard.size(), records.size());
  // The window hears the same records as the file, in the same order.
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ((Record{heard[i].flags, heard[i].text}), records[i]);
}

}  // namespace
}  // namespace velkor::test
