// The log window record: the module calls its send function with each
// logged statement; the shell prints it with its flags.
#include "LogWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velkor::shell {
namespace {

TEST(LogWindowTest, PrintsEachLoggedStatementWithItsFlagsAsTheModuleSendsIt) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    LogWindow window(out);
    // What the module does with the handle it was given.
    const auto* record = reinterpret_cast<const VelkorLogWindow*>(window.Handle());
    const auto send = [&](uint32_t msg, const char* text, intptr_t flags) {
      record->send(record->ctx, msg, reinterpret_cast<uintptr_t>(text), flags);
    };
    send(kLogWindowMessage, "insert into t values ('\xDF')", 1);  // Я
    send(kLogWindowMessage, "select * from t", 2);
    send(kLogWindowMessage, "relation \"nope\" does not exist", -1);
    send(kLogWindowMessage, nullptr, 7);
    send(0x0400, "another message", 1);
    EXPECT_EQ(window.Received(), 4);
  }
  std::fclose(out);
  EXPECT_EQ(std::string(data, size),
            "-- log [exec] insert into t values ('Я')\n"
            "-- log [open] select * from t\n"
            "-- log [error] relation \"nope\" does not exist\n"
            "-- log [flags 7] \n");
  std::free(data);
}

}  // namespace
}  // namespace velkor::shell
