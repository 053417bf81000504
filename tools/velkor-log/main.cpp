// velkor-log: reads statement log day files (.trs) for the people who look
// at them: records in time order as text, CSV or JSON lines, filtered,
// followed while they are written, or ranked by statement shape.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "LogOptions.h"
#include "LogReader.h"
#include "RecordPrinter.h"
#include "StatementShapes.h"
#include "ToolError.h"

namespace {

using namespace velkor;
using namespace velkor::logtool;

constexpr int kFileProblem = 1;
constexpr int kUsageProblem = 2;

// Text output names the file of each record when the records of more than
// one log are mixed.
int FileColumnWidth(const std::vector<std::string>& files) {
  std::vector<std::string> logs;
  size_t width = 0;
  for (const std::string& f : files) {
    const std::string key = LogKeyOf(f).empty() ? f : LogKeyOf(f);
    if (std::find(logs.begin(), logs.end(), key) == logs.end()) logs.push_back(key);
    width = std::max(width, std::filesystem::path(f).stem().string().size());
  }
  return logs.size() > 1 ? static_cast<int>(width) : 0;
}

int Run(const LogOptions& o) {
  const Inputs inputs = ExpandInputs(o.inputs);
  LogReader reader(inputs, [](const std::string& path, const std::string& problem) {
    std::fflush(stdout);
    std::fprintf(stderr, "velkor-log: %s: %s\n", path.c_str(), problem.c_str());
  });
  PrintOptions print = o.print;
  print.fileWidth = FileColumnWidth(inputs.files);
  RecordPrinter printer(stdout, print);

  if (o.top > 0) {
    ShapeRanking ranking;
    reader.ReadAll([&](const LogEntry& e) {
      if (o.filter.Accepts(e)) ranking.Add(e.query, e.elapsed);
      return true;
    });
    printer.PrintTop(ranking.Top(o.top));
    printer.Flush();
    return reader.HadProblems() ? kFileProblem : 0;
  }

  uint64_t printed = 0;
  const auto sink = [&](const LogEntry& e) {
    if (!o.filter.Accepts(e)) return true;
    printer.Print(e);
    return o.limit == 0 || ++printed < o.limit;
  };
  printer.RecordHeader();
  if (reader.ReadAll(sink) && o.follow) {
    printer.Flush();
    reader.Follow(sink, [&] { printer.Flush(); }, o.interval);
  }
  printer.Flush();
  return reader.HadProblems() ? kFileProblem : 0;
}

}  // namespace

int main(int argc, char** argv) {
  LogOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ToolError& e) {
    std::fprintf(stderr, "velkor-log: %s\n%s", e.what(), kUsage);
    return kUsageProblem;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    return Run(options);
  } catch (const ToolError& e) {
    std::fprintf(stderr, "velkor-log: %s\n", e.what());
    return kFileProblem;
  }
}
