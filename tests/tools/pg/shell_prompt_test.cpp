// The shell at its prompt under a pseudo-terminal: a statement typed over
// two lines (the prompt changes), its table, the history (the arrow key
// brings back the whole statement, also in the next run), Ctrl-C while
// typing and during a long result, Ctrl-D to leave.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ShellProcess.h"

namespace velkor::testsupport {
namespace {

constexpr const char* kPrompt = "velkor> ";
constexpr const char* kMore = "   ...> ";
constexpr const char* kUp = "\x1b[A";

class ShellPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/velkor-prompt-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    env_ = {{"VELKOR_HISTORY=" + folder_ + "/history"}, folder_};
  }
  void TearDown() override {
    std::remove((folder_ + "/history").c_str());
    rmdir(folder_.c_str());
  }

  std::string folder_;
  ShellEnv env_;
};

TEST_F(ShellPromptTest, TypingHistoryAndInterrupts) {
  {
    ShellTerminal t(PgShellArgs(), env_);
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();
    EXPECT_NE(t.Seen().find("velkor: PostgreSQL velkor on " + PgServer()), std::string::npos) << t.Seen();

    t.Type("select 6 * 7 as answer,\r");
    ASSERT_TRUE(t.WaitFor(kMore)) << t.Seen();
    t.Type("  'Привет' as greeting;\r");
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();
    EXPECT_NE(t.Seen().find(" answer | greeting\r\n--------+----------\r\n     42 | Привет\r\n(1 row)"),
              std::string::npos)
        << t.Seen();

    // The arrow brings back the whole statement; Enter runs it again.
    t.Type(kUp);
    t.Type("\r");
    ASSERT_TRUE(t.WaitFor("(1 row)")) << t.Seen();
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();

    // Ctrl-C while typing drops the statement begun.
    t.Type("select 'dropped' as x,\r");
    ASSERT_TRUE(t.WaitFor(kMore)) << t.Seen();
    t.Type("\x03");
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();
    t.Type("select 'fresh' as y;\r");
    ASSERT_TRUE(t.WaitFor("(1 row)")) << t.Seen();
    EXPECT_EQ(t.Seen().find("dropped"), std::string::npos) << t.Seen();
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();

    // Ctrl-C during a long result stops the printing, and the prompt is back.
    t.Type("select n from generate_series(1, 1000000) as n;\r");
    ASSERT_TRUE(t.WaitFor("\r\n 1000\r\n")) << t.Seen();
    t.Type("\x03");
    ASSERT_TRUE(t.WaitFor("interrupted: ")) << t.Seen();
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();
    t.Type("select 'after' as z;\r");
    ASSERT_TRUE(t.WaitFor(" after\r\n(1 row)")) << t.Seen();
    ASSERT_TRUE(t.WaitFor(kPrompt)) << t.Seen();

    t.Type("\x04");  // Ctrl-D
    EXPECT_EQ(t.Exit(), 0);
  }
  // The history outlives the run: the first line of the next run's arrow
  // is the last statement of this one.
  ShellTerminal again(PgShellArgs(), env_);
  ASSERT_TRUE(again.WaitFor(kPrompt)) << again.Seen();
  again.Type(kUp);
  again.Type("\r");
  ASSERT_TRUE(again.WaitFor(" after\r\n(1 row)")) << again.Seen();
  ASSERT_TRUE(again.WaitFor(kPrompt)) << again.Seen();
  again.Type("\\q\r");
  EXPECT_EQ(again.Exit(), 0);
}

}  // namespace
}  // namespace velkor::testsupport
