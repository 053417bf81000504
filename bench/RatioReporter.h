// RatioReporter: prints Google Benchmark's table as usual and keeps each
// benchmark's time, the median when run with repetitions, so that the
// program can print ratios of two benchmarks of the same run (the layer
// against the raw client library) after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velkor::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.function_name)) {
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        medians_.insert(r.run_name.function_name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints the title and "name / base  ratio" for each pair of which both
  // times are known.
  void PrintRatios(const char* title, std::initializer_list<std::pair<const char*, const char*>> pairs) const {
    std::printf("\n%s\n", title);
    for (const auto& [name, base] : pairs) {
      const auto n = times_.find(name), b = times_.find(base);
      if (n == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("  %-26s / %-20s %.3f\n", name, base, n->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

using RatioPairs = std::initializer_list<std::pair<const char*, const char*>>;

// The main function of a benchmark program: prepare (its data; an error
// ends the program with the message), the benchmarks, then the ratios.
inline int RunWithRatios(int argc, char** argv, const std::function<void()>& prepare, const char* title,
                         RatioPairs pairs) {
  benchmark::Initialize(&argc, argv);
  try {
    prepare();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(title, pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace velkor::bench
