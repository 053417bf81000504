/*
 * Tests the velkor-log reader in two ways. StatementShape is called directly, while the built
 * program is run through popen on log files that AppendLogRecord writes into a per-process
 * temporary folder. Run collects standard output, the exit status and the error text that the
 * command line redirects to a file. Offsets reduces CSV output to file:offset pairs, so tests
 * compare which records came out and in what order. Exit status 0 means success, 1 means damaged
 * or missing input, and 2 means a usage error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "LogFileWriter.h"
#include "StatementShapes.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;

// Shapes replace every literal with ? and collapse whitespace runs to one space. Dotted dates,
// comma decimals, times, exponents and quoted strings each become one ?, and a minus sign stays
// outside. A list of several values becomes (?, ...), but (4,5) becomes (?) because 4,5 reads as
// one comma decimal. Names ending in digits, quoted names, null and the angle-bracket markers pass
// through unchanged.
TEST(StatementShape, ValuesBecomePlaceholders) {
  struct Case {
    std::string statement;
    std::string shape;
  } cases[] = {
      {"select NAME from T where A = 5 and B = 'x'", "select NAME from T where A = ? and B = ?"},
      {"select\r\n  x\tfrom t ", "select x from t"},
      {"where d = 15.03.2023 and f = 2,5 and t = 10:00:00 and e = 1e-5", "where d = ? and f = ? and t = ? and e = ?"},
      {"where id in (1, 2, 3) or id in (4,5) or s in ('a' , 'b')", "where id in (?, ...) or id in (?) or s in (?, ...)"},
      {"values ('it''s', -7)", "values (?, -?)"},
      {"select t1.c2, \"Col 1\", \xD2\xE0\xE1\xEB\xE8\xF6\xE0" "1 from t1", "select t1.c2, \"Col 1\", \xD2\xE0\xE1\xEB\xE8\xF6\xE0" "1 from t1"},
      {"set b = <blob>, n = null, c = <error>", "set b = <blob>, n = null, c = <error>"},
      {"where s = 'unterminated", "where s = ?"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(logtool::StatementShape(c.statement), c.shape) << c.statement;
}

class VelkorLog : public ::testing::Test {
 protected:
  struct Output {
    std::string out;
    std::string err;
    int status = -1;
  };

  // The folder is named by process id and removed before it is made, so files left by an earlier
  // run with the same id cannot count.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velkor-log-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The command line for the reader, killed should it hang.
  std::string Command(const std::string& args) const {
    // VELKOR_LOG_PROGRAM is joined to the literals around it by the compiler, so it must expand to
    // a string literal. Every run overwrites the same stderr file, which is why Run reads it right
    // after pclose.
    return "timeout 60 " VELKOR_LOG_PROGRAM " " + args + " 2>" + Path("stderr");
  }

  Output Run(const std::string& args) const {
    Output o;
    FILE* p = ::popen(Command(args).c_str(), "r");
    char buf[4096];
    // Reads until end of file, that is until the program closes its output; pclose then waits for
    // it and returns its status.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
    const int status = ::pclose(p);
    // A run that did not end with a normal exit is recorded as -1.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(Path("stderr"));
    std::stringstream s;
    s << err.rdbuf();
    o.err = s.str();
    return o;
  }

  // The "file,offset" pairs of CSV output, the file by its name alone.
  static std::vector<std::string> Offsets(const std::string& csv) {
    std::vector<std::string> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header row
    while (std::getline(in, line)) {
      // The file is taken as everything before the first comma, and the offset as the text between
      // the first and second commas. This relies on the file path containing no comma.
      const size_t comma = line.find(',');
      const size_t second = line.find(',', comma + 1);
      out.push_back(fs::path(line.substr(0, comma)).filename().string() + ":" +
                    line.substr(comma + 1, second - comma - 1));
    }
    return out;
  }

  // Two logs of 15 March 2023 whose records interleave in time.
  void WriteTwoLogs() {
    CreateLogFile(Path("a-2023-03-15.trs"));
    CreateLogFile(Path("b-2023-03-15.trs"));
    // The trailing numbers are the offsets expected for each record. A file's first record starts
    // at 236, right after the header, and each record takes 33 bytes plus its statement, so 236 +
    // 33 + 30 gives 299.
    AppendLogRecord(Path("a-2023-03-15.trs"), 1000, 5, 1, 12, "select NAME from T where A = 5");  // 236
    AppendLogRecord(Path("b-2023-03-15.trs"), 1500, 6, 2, 300, "select * from U", 78);            // 236
    AppendLogRecord(Path("a-2023-03-15.trs"), 2000, 5, -1, 0, "ERROR: no such table", 79);        // 299
    AppendLogRecord(Path("b-2023-03-15.trs"), 2500, 7, 1, 40, "delete from U where X = 'q'");     // 284
    AppendLogRecord(Path("a-2023-03-15.trs"), 3000, 6, 1, 20, "select NAME from T where A = 6");  // 352
  }

  fs::path dir_;
};

TEST_F(VelkorLog, TextIsAlignedAndUtf8) {
  CreateLogFile(Path("db-2023-03-15.trs"));
  // 3723004 ms is 1 hour, 2 minutes, 3 seconds and 4 ms, giving 01:02:03.004. The code-page name
  // comes out as UTF-8 and the CRLF inside the statement shows as one space.
  AppendLogRecord(Path("db-2023-03-15.trs"), 3723004, -2, 2, 1500,
                  "select * from \xD2\xE0\xE1\xEB\xE8\xF6\xE0\r\nwhere id = 7");
  // Day 45001 moves this record onto the next date. The thread id is larger than an int32 can
  // hold, and it still prints in full.
  AppendLogRecord(Path("db-2023-03-15.trs"), 0, 1, -1, 0, "", 4000000000ll, 45001);
  const Output o = Run(Path("db-2023-03-15.trs"));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "TIME                      USER     THREAD FLAGS  ELAPSED  STATEMENT\n"
            "2023-03-15 01:02:03.004     -2         77     2     1500  select * from Таблица where id = 7\n"
            "2023-03-16 00:00:00.000      1 4000000000    -1        0  \n");

  // With --wrap=70 the statement breaks across lines, and each further line is indented to where
  // the statement column begins.
  const Output wrapped = Run("--wrap=70 " + Path("db-2023-03-15.trs"));
  // The comparison starts after the header line and stops where the second record begins, so only
  // the lines of the first record are checked.
  const size_t second = wrapped.out.find('\n') + 1;
  EXPECT_EQ(wrapped.out.substr(second, wrapped.out.find("2023-03-16") - second),
            "2023-03-15 01:02:03.004     -2         77     2     1500  select * from\n"
            "                                                          Таблица\n"
            "                                                          where id = 7\n");
}

TEST_F(VelkorLog, CsvAndJsonLines) {
  CreateLogFile(Path("db-2023-03-15.trs"));
  AppendLogRecord(Path("db-2023-03-15.trs"), 1000, 5, -1, 0, "ERROR: \"t\", \xF1\r\nline\\2\t");
  const Output csv = Run("--format csv " + Path("db-2023-03-15.trs"));
  EXPECT_EQ(csv.out, "file,offset,time,user,thread,flags,elapsed,statement\n" + Path("db-2023-03-15.trs") +
                         ",236,2023-03-15 00:00:01.000,5,77,-1,0,\"ERROR: \"\"t\"\", с\r\nline\\2\t\"\n");
  const Output json = Run("--format=json " + Path("db-2023-03-15.trs"));
  EXPECT_EQ(json.out, "{\"file\":\"" + Path("db-2023-03-15.trs") +
                          "\",\"offset\":236,\"time\":\"2023-03-15T00:00:01.000\",\"user\":5,\"thread\":77,"
                          "\"flags\":-1,\"elapsed\":0,\"statement\":\"ERROR: \\\"t\\\", с\\r\\nline\\\\2\\t\"}\n");
}

TEST_F(VelkorLog, SeveralFilesInTimeOrder) {
  WriteTwoLogs();
  const std::vector<std::string> all = {"a-2023-03-15.trs:236", "b-2023-03-15.trs:236", "a-2023-03-15.trs:299",
                                        "b-2023-03-15.trs:284", "a-2023-03-15.trs:352"};
  // The same five records must come out in time order whatever order the files are named in. The
  // same holds when the folder is given, and when a quoted wildcard reaches the program unexpanded
  // by the shell.
  EXPECT_EQ(Offsets(Run("--format csv " + Path("b-2023-03-15.trs") + " " + Path("a-2023-03-15.trs")).out), all);
  EXPECT_EQ(Offsets(Run("--format csv " + dir_.string()).out), all);
  EXPECT_EQ(Offsets(Run("--format csv '" + Path("*-2023-03-15.trs") + "'").out), all);

  // Text names the file when logs are mixed.
  const Output text = Run(dir_.string());
  // When records come from more than one file, the text form adds a FILE column that holds the
  // file name without its extension.
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
            "FILE          TIME                      USER     THREAD FLAGS  ELAPSED  STATEMENT");
  EXPECT_NE(text.out.find("\nb-2023-03-15  2023-03-15 00:00:01.500      6         78     2      300  select"),
            std::string::npos);
}

TEST_F(VelkorLog, Filters) {
  WriteTwoLogs();
  struct Case {
    std::string options;
    std::vector<std::string> records;
  } cases[] = {
      {"--flags 1", {"a-2023-03-15.trs:236", "b-2023-03-15.trs:284", "a-2023-03-15.trs:352"}},
      {"--flags=-1,2", {"b-2023-03-15.trs:236", "a-2023-03-15.trs:299"}},
      {"--user 6,7", {"b-2023-03-15.trs:236", "b-2023-03-15.trs:284", "a-2023-03-15.trs:352"}},
      {"--thread 79", {"a-2023-03-15.trs:299"}},
      {"--min-elapsed 20", {"b-2023-03-15.trs:236", "b-2023-03-15.trs:284", "a-2023-03-15.trs:352"}},
      {"--from 00:00:01.5 --to 00:00:02.500", {"b-2023-03-15.trs:236", "a-2023-03-15.trs:299"}},
      {"--from '2023-03-15 00:00:02' --to 2023-03-15", {"a-2023-03-15.trs:299", "b-2023-03-15.trs:284",
                                                        "a-2023-03-15.trs:352"}},
      {"--to 2023-03-14", {}},
      {"--grep 'NAME FROM t'", {"a-2023-03-15.trs:236", "a-2023-03-15.trs:352"}},
      {"--regex \"X = '.'\"", {"b-2023-03-15.trs:284"}},
      {"--user 5 --flags 1 --limit 1", {"a-2023-03-15.trs:236"}},
  };
  for (const Case& c : cases) {
    const Output o = Run("--format csv " + c.options + " " + dir_.string());
    EXPECT_EQ(o.status, 0) << c.options << ": " << o.err;
    EXPECT_EQ(Offsets(o.out), c.records) << c.options;
  }
  // Each of these must exit with status 2 and print the usage line: hour 25, 30 February, a flag
  // that is not a number, a top of 0, an unknown option, no arguments at all, and --top together
  // with --follow.
  for (const char* wrong : {"--from 25:00", "--to 2023-02-30", "--flags x", "--top 0", "--nonsense", "",
                            "--top 3 --follow"}) {
    // The empty case runs the program with no path either.
    const Output o = Run(std::string(wrong) + (*wrong ? " " + dir_.string() : ""));
    EXPECT_EQ(o.status, 2) << wrong;
    EXPECT_NE(o.err.find("usage: velkor-log"), std::string::npos) << wrong;
  }
}

TEST_F(VelkorLog, TopRanksShapesByTotalElapsed) {
  CreateLogFile(Path("db-2023-03-15.trs"));
  const std::string db = Path("db-2023-03-15.trs");
  AppendLogRecord(db, 1, 1, 1, 10, "select * from T where id = 1");
  AppendLogRecord(db, 2, 1, 2, 30, "select * from T where id = 22");
  AppendLogRecord(db, 3, 1, 1, 500, "update U set name = 'a' where id in (1, 2)");
  AppendLogRecord(db, 4, 1, -1, 0, "ERROR: deadlock");
  AppendLogRecord(db, 5, 1, 1, 5, "select * from T where id = 3");
  AppendLogRecord(db, 6, 1, 1, 45, "insert into V values ('x')");
  AppendLogRecord(db, 7, 1, 1, 5, "insert into V values ('y')");
  const Output text = Run("--top 2 " + db);
  // The three T selects share one shape, totalling 10 + 30 + 5 = 45 with a mean of 15.0 and a
  // maximum of 30. That puts them below the two inserts at 45 + 5 = 50 and the single update at
  // 500, so --top 2 leaves them out.
  EXPECT_EQ(text.out,
            "   COUNT    TOTAL ms     MEAN ms    MAX ms  SHAPE\n"
            "       1         500       500.0       500  update U set name = ? where id in (?, ...)\n"
            "       2          50        25.0        45  insert into V values (?)\n");
  // Even with room for five, only three shapes appear: the error record is ranked only when
  // --flags -1 selects it. CSV quotes the update shape because of its comma.
  const Output csv = Run("--top 5 --format csv " + db);
  EXPECT_EQ(csv.out,
            "count,total_ms,mean_ms,max_ms,shape\n"
            "1,500,500.0,500,\"update U set name = ? where id in (?, ...)\"\n"
            "2,50,25.0,45,insert into V values (?)\n"
            "3,45,15.0,30,select * from T where id = ?\n");
  const Output errors = Run("--top 1 --flags -1 --format json " + db);
  EXPECT_EQ(errors.out, "{\"count\":1,\"total_ms\":0,\"mean_ms\":0.0,\"max_ms\":0,\"shape\":\"ERROR: deadlock\"}\n");
}

TEST_F(VelkorLog, DamageEndsWithTheFileAndByte) {
  const std::string good = Path("db-2023-03-15.trs");
  CreateLogFile(good);
  // Each record holds 33 bytes plus its eight-byte statement, so records lie 41 bytes apart and
  // the header's end mark is 359.
  AppendLogRecord(good, 1000, 1, 1, 0, "select 1");  // 236
  AppendLogRecord(good, 2000, 1, 1, 0, "select 2");  // 277
  AppendLogRecord(good, 3000, 1, 1, 0, "select 3");  // 318
  fs::copy_file(good, Path("cut.trs"));
  // Cutting the file at 300 leaves the second record, which starts at 277, unfinished, so only the
  // first one can be read.
  fs::resize_file(Path("cut.trs"), 300);
  fs::copy_file(good, Path("bad.trs"));
  {
    std::fstream f(Path("bad.trs"), std::ios::in | std::ios::out | std::ios::binary);
    // 29 bytes into the second record is the length that the error message names; the four bytes
    // written there give -2147483648, as the expected message shows.
    f.seekp(277 + 29);
    f.write("\x00\x00\x00\x80", 4);  // a negative text length
  }
  std::ofstream(Path("tiny.trs")) << "abc";

  struct Case {
    std::string file;
    int records;
    std::string message;
  } cases[] = {
      {"cut.trs", 1,
       "cut.trs: damaged at byte 277: the file ends at byte 300, inside this record; its header puts the end of the "
       "records at byte 359\n"},
      {"bad.trs", 1, "bad.trs: damaged at byte 306: length -2147483648 is negative\n"},
      {"tiny.trs", 0, "tiny.trs: damaged at byte 3: the file ends inside its header\n"},
      {"none.trs", 0, "none.trs: cannot open file " + Path("none.trs") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Output o = Run("--format csv " + Path(c.file));
    EXPECT_EQ(o.status, 1) << c.file;
    EXPECT_EQ(Offsets(o.out).size(), static_cast<size_t>(c.records)) << c.file;
    // Path is applied to the whole message, so the file name at its start gains the folder prefix;
    // the missing-file message therefore names the full path twice.
    EXPECT_EQ(o.err, "velkor-log: " + Path(c.message)) << c.file;
  }
  // The other files of a folder still read.
  const Output all = Run("--format csv " + dir_.string());
  EXPECT_EQ(all.status, 1);
  // Reading the folder yields one record each from the cut and bad files, none from the tiny one
  // and all three from the good one, and the exit status is still 1.
  EXPECT_EQ(Offsets(all.out).size(), 1u + 1u + 3u);
}

TEST_F(VelkorLog, FollowPicksUpAppendsTheNextDayAndAClearedLog) {
  const std::string day1 = Path("db-2023-03-15.trs");
  const std::string day2 = Path("db-2023-03-16.trs");
  CreateLogFile(day1);
  AppendLogRecord(day1, 1000, 1, 1, 0, "select 1");
  // --limit 5 makes the reader exit after the fifth record, so pclose returns. next blocks in
  // fgets until the reader writes a line, so each append must show up while the reader keeps
  // running.
  FILE* p = ::popen(Command("--follow --interval 20 --limit 5 --format csv " + day1).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  auto next = [&] {
    // If the reader has ended, a marker text is returned in place of a line, so the expectation
    // fails with a readable value.
    std::string s = std::fgets(line, sizeof line, p) ? line : "(the reader ended)";
    return s.substr(0, s.find(',', s.find(',') + 1));
  };
  next();  // the header row
  EXPECT_EQ(next(), day1 + ",236");
  AppendLogRecord(day1, 2000, 1, 1, 0, "select 2");
  EXPECT_EQ(next(), day1 + ",277");
  CreateLogFile(day2);
  AppendLogRecord(day2, 10, 1, 1, 0, "select 3", 77, 45001);
  EXPECT_EQ(next(), day2 + ",236");
  AppendLogRecord(day2, 20, 1, 1, 0, "select 4", 77, 45001);
  EXPECT_EQ(next(), day2 + ",277");
  // The log cleared: the file deleted and made again by the next record.
  fs::remove(day2);
  CreateLogFile(day2);
  AppendLogRecord(day2, 30, 1, 1, 0, "select 5", 77, 45001);
  // After the file is removed and made again, reading starts over at the first record's offset
  // instead of continuing from 277.
  EXPECT_EQ(next(), day2 + ",236");
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace velkor::testing
