// The shell driven through pipes against the test server: statements with
// Cyrillic text, every backslash command, failures and exit statuses, CSV
// and JSON, cut values, the log window. Each test has a schema of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/ShellProcess.h"
#include "support/TempDir.h"

namespace velkor::testsupport {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test works inside a schema named after the test, so its tables are never seen by another
// test.
class ShellPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    schema_ = "shell_" + std::string(info->name());
    // The byte goes through unsigned char because tolower is undefined for negative values; for
    // example, RunsStatementsAndPrintsAlignedTables gives
    // shell_runsstatementsandprintsalignedtables.
    for (char& c : schema_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The schema is dropped first so that one left behind by an aborted run cannot make create
    // schema fail.
    const ShellResult r = RunShell(Join(PgShellArgs(), {"-q", "-c", "drop schema if exists " + schema_ + " cascade",
                                                        "-c", "create schema " + schema_}));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The result is ignored, so a failed drop here does not fail the test.
  void TearDown() override { RunShell(Join(PgShellArgs(), {"-c", "drop schema if exists " + schema_ + " cascade"})); }

  // The shell on the test schema with more arguments.
  std::vector<std::string> Args(const std::vector<std::string>& more = {}) const {
    return Join(PgShellArgs(schema_), more);
  }
  ShellResult Run(const std::vector<std::string>& more, const std::string& input = {}, const ShellEnv& env = {}) {
    return RunShell(Args(more), input, env);
  }

  std::string schema_;
};

// Numbers are right aligned and text left aligned, and null is printed as ∅. Widths count
// characters, not bytes, so Анна is four wide. A statement split over lines runs only once its
// semicolon arrives.
TEST_F(ShellPipeTest, RunsStatementsAndPrintsAlignedTables) {
  const ShellResult r = Run({},
                            "create table people (id integer primary key, name varchar(20), city text,\n"
                            "                     born date, height float8);\n"
                            "insert into people values (1, 'Анна', 'Москва', '1990-03-15', 1.68);\n"
                            "insert into people values (22, 'Bob', null, null, null);\n"
                            "select * from people\n"
                            " order by id;\n"
                            "select name from people where city = 'Москва';\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "OK\nOK\nOK\n"
            " id | name |  city  |    born    | height\n"
            "----+------+--------+------------+--------\n"
            "  1 | Анна | Москва | 1990-03-15 |   1.68\n"
            " 22 | Bob  | ∅      | ∅          |      ∅\n"
            "(2 rows)\n\n"
            " name\n"
            "------\n"
            " Анна\n"
            "(1 row)\n\n");
}

// \q ends the script, so the select after it must never run.
TEST_F(ShellPipeTest, BackslashCommandsReachTheModulesOwnOperations) {
  const ShellResult r = Run({}, "create table orders (id integer primary key, note varchar(10));\n"
                                "\\d\n"
                                "\\di\n"
                                "\\exists orders\n"
                                "\\exists orders.note column\n"
                                "\\exists missing table\n"
                                "\\type 16\n"
                                "\\type 10 40\n"
                                "\\gen orders\n"
                                "\\gen orders\n"
                                "\\key orders\n"
                                "\\key orders 10\n"
                                "\\setgen orders 500\n"
                                "\\key orders\n"
                                "\\drop orders.note column\n"
                                "\\exists orders.note column\n"
                                "\\drop orders\n"
                                "\\d\n"
                                "\\pool\n"
                                "\\status\n"
                                "\\clearlog\n"
                                "\\timing on\n"
                                "select 1 as one;\n"
                                "\\timing off\n"
                                "\\x\n"
                                "select 1 as one, 'два' as two;\n"
                                "\\x off\n"
                                "\\help\n"
                                "\\q\n"
                                "select 'not run' as after_quit;\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& o = r.out;
  // The lists come in the catalogue's order.
  EXPECT_THAT(o, testing::ContainsRegex("    table\n-------------\n( versioninfo\n orders| orders\n versioninfo)\n"
                                        "\\(2 rows\\)\n"));
  EXPECT_THAT(o, testing::ContainsRegex("\n( pk_versioninfo\n orders_pkey| orders_pkey\n pk_versioninfo)\n"
                                        "\\(2 rows\\)\n"));
  EXPECT_THAT(o, HasSubstr("table orders exists\ncolumn orders.note exists\ntable missing does not exist\n"));
  EXPECT_THAT(o, HasSubstr("timestamp\nvarchar(40)\n"));
  // The second \gen finds the generator already there. \key orders 10 moves on by the delta: 101 +
  // 10 = 111.
  EXPECT_THAT(o, HasSubstr("generator orders created\ngenerator orders exists already\n101\n111\n"));
  // After \setgen 500, the next key is 501.
  EXPECT_THAT(o, HasSubstr("generator orders set to 500\n501\n"));
  EXPECT_THAT(o, HasSubstr("dropped column orders.note\ncolumn orders.note does not exist\ndropped table orders\n"
                           "    table\n-------------\n versioninfo\n(1 row)\n"));
  EXPECT_THAT(o, HasSubstr("Connection count: 1"));  // the pool report
  // The report masks the password, and the real one, read from the environment, must appear
  // nowhere in the output.
  EXPECT_THAT(o, AllOf(HasSubstr("SqlDb: 1, Conns: 1, Query: 0\nconnections 1, sessions 1, queries 0\n"),
                       HasSubstr("Password=***\n"), Not(HasSubstr(PgEnv("VELKOR_PG_PASSWORD")))));
  EXPECT_THAT(o, HasSubstr("statement log cleared\n"));
  // Time is printed in milliseconds with exactly three decimals after the result.
  EXPECT_THAT(o, testing::ContainsRegex("timing is on\n one\n-----\n   1\n\\(1 row\\)\n\nTime: [0-9]+\\.[0-9]{3} ms\n"
                                        "timing is off\n"));
  // With \x on, each row prints as a record block with one line per column.
  EXPECT_THAT(o, HasSubstr("-[ RECORD 1 ]-\none | 1\ntwo | два\n(1 row)\n"));
  EXPECT_THAT(o, HasSubstr("\\setgen NAME VALUE"));  // the help lists the commands
  EXPECT_THAT(o, Not(HasSubstr("not run")));
}

TEST_F(ShellPipeTest, ConnectSwitchesToANewParameterText) {
  const std::vector<std::string> pg = PgShellArgs();
  std::string connect = "\\connect";
  // The loop takes the elements at odd positions, the values that follow each option, and quotes
  // them. \connect therefore gets the same parameter text, only without the test schema.
  for (size_t k = 1; k < pg.size(); k += 2) connect += " '" + pg[k] + "'";
  const ShellResult r = Run({}, "create table here (x integer);\n" + connect +
                                    "\n\\exists here\n"
                                    "\\connect Provider=PostgreSQL Server=127.0.0.1:1 DataBase=nowhere\n"
                                    "select 5 as still_there;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("connected, factory {"));
  // Without a schema the new factory looks elsewhere.
  EXPECT_THAT(r.out, HasSubstr("table here does not exist\n"));
  EXPECT_THAT(r.err, HasSubstr("stdin:4: ERROR: "));
  EXPECT_THAT(r.out, Not(HasSubstr("still_there")));  // a failed command stops a script
}

TEST_F(ShellPipeTest, AFailureStopsAScriptWithItsMessageAndANonZeroStatus) {
  char folder[] = "/tmp/velkor-shell-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/script.sql";
  std::ofstream(file) << "select 1 as a;\nselect * from nope;\nselect 2 as b;\n";

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string where;  // the message's place
    bool thirdRuns;
  };
  const Case cases[] = {
      {"-c", {"-c", "select 1 as a", "-c", "select * from nope", "-c", "select 2 as b"}, "", "-c 2", false},
      {"-c with --continue", {"--continue", "-c", "select 1 as a", "-c", "select * from nope", "-c", "select 2 as b"},
       "", "-c 2", true},
      {"-f", {"-f", file}, "", file + ":2", false},
      {"-f with --continue", {"-f", file, "--continue"}, "", file + ":2", true},
      {"standard input", {}, "select 1 as a;\nselect * from nope;\nselect 2 as b;\n", "stdin:2", false},
  };
  for (const Case& c : cases) {
    const ShellResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.where + ": ERROR: relation \"nope\" does not exist [SQLSTATE 42P01]\n") << c.what;
    EXPECT_THAT(r.out, HasSubstr(" a\n---\n 1\n")) << c.what;
    // Whether the b table is printed must match thirdRuns exactly.
    EXPECT_EQ(r.out.find(" b\n---\n 2\n") != std::string::npos, c.thirdRuns) << c.what;
  }
  std::remove(file.c_str());
  // rmdir removes only an empty folder, so the script file goes first.
  rmdir(folder);
}

TEST_F(ShellPipeTest, RefusesWhatItCannotSendOrDo) {
  struct Case {
    std::string input;
    std::string message;
  };
  // Each refused input ends with status 1 and prints nothing on standard output. The Cyrillic in
  // the other tests passes because it has a Windows-1251 form; 中 does not.
  const Case cases[] = {
      {"select '中' as han;\n", "stdin:1: ERROR: the character 中 (U+4E2D) has no Windows-1251 form\n"},
      {"\\frobnicate\n", "stdin:1: ERROR: unknown command \\frobnicate: \\help lists them\n"},
      {"\\key\n", "stdin:1: ERROR: usage: \\key NAME [DELTA]\n"},
      {"\\exists t banana\n",
       "stdin:1: ERROR: unknown kind banana (table, index, column, procedure, sequence or 0 to 4)\n"},
      {"\\setgen g ten\n", "stdin:1: ERROR: VALUE must be a number, not ten\n"},
  };
  for (const Case& c : cases) {
    const ShellResult r = Run({}, c.input);
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
}

// Two rows cover commas and quotes, null next to an empty string, booleans, an extreme float, an
// embedded newline and dates on both sides of a leap day and 1899.
TEST_F(ShellPipeTest, CsvAndJsonForScripts) {
  const std::string select =
      "select 1 as id, 'Ёлка, \"ель\"' as name, null::text as gone, '' as empty, true as ok, 0.5::float8 as f, "
      "'line1\nline2' as lines, date '2024-02-29' as day "
      "union all select 2, 'b', 'x', 'y', false, -1e300, '', date '1899-12-29' order by id";
  const ShellResult csv = Run({"--csv", "-c", select});
  EXPECT_EQ(csv.status, 0) << csv.err;
  // In CSV, null is an empty field while an empty string is written as "", so the two stay apart.
  // Inner quotes are doubled, and the newline stays inside a quoted field.
  EXPECT_EQ(csv.out,
            "id,name,gone,empty,ok,f,lines,day\n"
            "1,\"Ёлка, \"\"ель\"\"\",,\"\",true,0.5,\"line1\nline2\",2024-02-29\n"
            "2,b,x,y,false,-1e+300,\"\",1899-12-29\n");
  const ShellResult json = Run({"--json", "-c", select, "-c", "select 1 as x where false", "-c", "create table t (x int)"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "[\n"
            "{\"id\":1,\"name\":\"Ёлка, \\\"ель\\\"\",\"gone\":null,\"empty\":\"\",\"ok\":true,\"f\":0.5,"
            "\"lines\":\"line1\\u000aline2\",\"day\":\"2024-02-29\"},\n"
            "{\"id\":2,\"name\":\"b\",\"gone\":\"x\",\"empty\":\"y\",\"ok\":false,\"f\":-1e+300,"
            "\"lines\":\"\",\"day\":\"1899-12-29\"}\n"
            "]\n"
            "[]\n");
}

TEST_F(ShellPipeTest, ValuesWiderThanTheTerminalEndInAnEllipsis) {
  // With COLUMNS=40, the separator line is 4 + 1 + 27 + 1 + 7 = 40 characters. The long cell keeps
  // 24 ж and ends in …, while the short columns keep their natural widths.
  const ShellResult r = Run({"-c", "select 7 as id, repeat('ж', 100) as long, 'short' as s"}, "", {{"COLUMNS=40"}, ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " id |           long            |   s\n"
            "----+---------------------------+-------\n"
            "  7 | жжжжжжжжжжжжжжжжжжжжжжжж… | short\n"
            "(1 row)\n\n");
}

TEST_F(ShellPipeTest, LogWindowShowsTheStatementsTheModuleLogs) {
  // Logged statements arrive on standard error as "-- log [flags] statement"
  // lines while the window is on, and not after.
  const testsupport::TempDir logs;
  // The -p parameters turn on full SQL logging into a temporary folder, so the module has
  // statements to send to the window.
  const ShellResult r = Run({"-p", "SQLLOG=full", "-p", "SQLLogDir=" + logs.Path(), "-p", "ALIAS NAME=shell"},
                            "\\log on\nselect 42 as answer;\n\\status\n\\log off\nselect 43 as later;\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("logged statements are shown\n answer\n--------\n     42\n"));
  EXPECT_THAT(r.out, testing::ContainsRegex("log window on, [1-9][0-9]* statements shown\n"));
  EXPECT_THAT(r.out, HasSubstr("logged statements are not shown\n"));
  // The bracket pattern accepts whatever flags the module gives a select.
  EXPECT_THAT(r.err, testing::ContainsRegex("-- log \\[[^]]*\\] select 42 as answer\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("select 43")));
  // The loop steps from each line start to the next and checks that standard error holds nothing
  // but log lines.
  for (size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1) {
    EXPECT_EQ(r.err.compare(at, 8, "-- log ["), 0) << r.err;
  }
}

// Start-up failures exit with status 2, apart from the status 1 of a failed statement in a script.
TEST(ShellStartTest, StartUpFailuresEndWithStatusTwoAndNoPassword) {
  const std::string password = "wrong-" + PgEnv("VELKOR_PG_PASSWORD");
  std::vector<std::string> args = PgShellArgs();
  // Element 9 of the connection arguments is the password parameter. The wrong one contains the
  // real one, so the check also proves the real password is not echoed.
  args[9] = "Password=" + password;
  const ShellResult login = RunShell(Join(args, {"-c", "select 1"}));
  EXPECT_EQ(login.status, 2);
  EXPECT_THAT(login.err, AllOf(HasSubstr("velkor: cannot open PostgreSQL velkor on " + PgServer() + ": "),
                               Not(HasSubstr(password))));
  EXPECT_EQ(login.out, "");

  // VELKOR_LIB names the module to load, here a path with nothing behind it.
  const ShellResult library = RunShell(Join(PgShellArgs(), {"-c", "select 1"}), "", {{"VELKOR_LIB=/nonexistent.so"}, ""});
  EXPECT_EQ(library.status, 2);
  EXPECT_THAT(library.err, HasSubstr("velkor: cannot load the module: /nonexistent.so"));

  const ShellResult option = RunShell({"--bogus"});
  EXPECT_EQ(option.status, 2);
  // The unknown option is reported on its own, with no connection arguments given.
  EXPECT_EQ(option.err, "velkor: unknown option --bogus (velkor --help lists the options)\n");
}

}  // namespace
}  // namespace velkor::testsupport
