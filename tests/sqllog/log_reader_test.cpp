// velkor-log on a day file the module wrote: every record in every output
// format, as the file holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "LogTestSupport.h"
#include "util/Win1251.h"

namespace velkor::test {
namespace {

// Runs the reader under a 60-second timeout, collects all of its standard output and expects exit
// status 0.
std::string RunLogReader(const std::string& args) {
  std::string out;
  FILE* p = ::popen(("timeout 60 " VELKOR_LOG_PROGRAM " " + args).c_str(), "r");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args;
  return out;
}

using LogReaderRoundTrip = LogTest;

TEST_F(LogReaderRoundTrip, EveryFormatShowsWhatTheModuleWrote) {
  SetClock(45000, 3723004);  // 15 March 2023, 01:02:03.004
  auto f = LogFactory("full");
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  q->SetSQL("select :S as s");
  q->GetParams().Add("S").SetAsString("\xCF\xF0\xE8\xE2\xE5\xF2, \"world\"");  // Привет
  q->Execute();
  q->SetSQL("select 1 as n,\r\n2 as m");
  q->Open();
  const std::string file = f->FSQLLogFile;
  const std::string thread = std::to_string(platform::CurrentThreadID());
  ASSERT_EQ(ReadLogFile(file).records.size(), 3u);  // 1 and 2 of Execute, 2 of Open

  // Each record is 33 bytes plus its text: the 29-byte first statement puts the next at 236 + 62 =
  // 298 and the third at 360. The reader prints Win1251 text as UTF-8, doubles quotes inside
  // quoted CSV fields and keeps CR LF there.
  EXPECT_EQ(RunLogReader("--format csv " + file),
            "file,offset,time,user,thread,flags,elapsed,statement\n" +
                file + ",236,2023-03-15 01:02:03.004,7," + thread + ",1,0,\"select 'Привет, \"\"world\"\"' as s\"\n" +
                file + ",298,2023-03-15 01:02:03.004,7," + thread + ",2,0,\"select 'Привет, \"\"world\"\"' as s\"\n" +
                file + ",360,2023-03-15 01:02:03.004,7," + thread + ",2,0,\"select 1 as n,\r\n2 as m\"\n");

  // "--flags 2" keeps only the records with flags 2; JSON escapes the quotes and the CR LF.
  const std::string json = RunLogReader("--format json --flags 2 " + file);
  EXPECT_EQ(json, "{\"file\":\"" + file + "\",\"offset\":298,\"time\":\"2023-03-15T01:02:03.004\",\"user\":7,\"thread\":" +
                      thread + ",\"flags\":2,\"elapsed\":0,\"statement\":\"select 'Привет, \\\"world\\\"' as s\"}\n" +
                      "{\"file\":\"" + file + "\",\"offset\":360,\"time\":\"2023-03-15T01:02:03.004\",\"user\":7,\"thread\":" +
                      thread + ",\"flags\":2,\"elapsed\":0,\"statement\":\"select 1 as n,\\r\\n2 as m\"}\n");

  // "--grep 'AS M'" matches "as m" regardless of case; in the text format CR LF shows as one
  // space.
  const std::string text = RunLogReader("--thread " + thread + " --grep 'AS M' " + file);
  char row[160];
  std::snprintf(row, sizeof row, "%-23s %6d %10s %5d %8d  %s\n", "2023-03-15 01:02:03.004", 7, thread.c_str(), 2, 0,
                "select 1 as n, 2 as m");
  // Skips the heading line of the text format.
  EXPECT_EQ(text.substr(text.find('\n') + 1), row);
}

}  // namespace
}  // namespace velkor::test
