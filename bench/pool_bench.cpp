// Borrowing a pooled connection and giving it back, on one thread and with
// 2 and 8 threads contending on one factory, beside an uncontended
// std::mutex lock/unlock pair (the pool takes its lock twice per cycle);
// and a point query as the module runs it (a pooled query borrowed, run and
// freed per statement) beside the same query on raw libpq. Ratios to the
// raw query are printed after the table. Needs the test cluster: run
// through scripts/bench.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "factory/TPgDatabaseFactory.h"
#include "factory/TPoolQuery.h"
#include "support/PgRawConnection.h"
#include "support/PgTestServer.h"
#include "util/ComObject.h"
#include "util/TText.h"
#include "util/TTextList.h"

namespace {

using namespace velkor;

constexpr int kRows = 100000;
constexpr int kRoundTrips = 10000;
constexpr const char* kTable = "velkor_pool_bench_rows";
constexpr const char* kPointSelect = "select a, b, c, d from velkor_pool_bench_rows where a = $1";
constexpr const char* kPointSelectLayer = "select a, b, c, d from velkor_pool_bench_rows where a = :a";

bool HaveServer(benchmark::State& state) {
  if (std::getenv("VELKOR_PG_HOST")) return true;
  state.SkipWithError("VELKOR_PG_* not set: run scripts/bench");
  return false;
}

class NoSweep final : public TFactoryRegistry {
 public:
  void AppendFactory(TSqlDatabaseFactory*) override {}
  void RemoveFactory(TSqlDatabaseFactory*) override {}
  bool FindFactory(const TText&, ComPtr<IInternalFactory>&) override { return false; }
};

// One factory for the whole run, with its first connection open.
TPgDatabaseFactory* SharedFactory() {
  static NoSweep registry;
  static const ComPtr<TPgDatabaseFactory> factory = [] {
    const std::string text = testsupport::PgParamText("SQLLOG=NO\n", "\n");
    TText params;
    params.Assign(text.c_str());
    ITextList list = TTextList::CreateInterfaced();
    list->SetText(params);
    static constexpr TFactoryClasses kClasses{nullptr, &TPoolQuery::CreatePlain};
    ComPtr<TPgDatabaseFactory> made(new TPgDatabaseFactory(&registry, list, kClasses));
    made->ReleaseConnection(made->GetPoolConnection());
    return made;
  }();
  return factory.get();
}

void BM_MutexPair(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_MutexPair);

void BM_BorrowGiveBack(benchmark::State& state) {
  if (!HaveServer(state)) return;
  TPgDatabaseFactory* factory = SharedFactory();
  for (auto _ : state) {
    dac::Connection* connection = factory->GetPoolConnection();
    benchmark::DoNotOptimize(connection);
    factory->ReleaseConnection(connection);
  }
}
// Real time over all threads' cycles: nanoseconds per cycle of the factory.
BENCHMARK(BM_BorrowGiveBack)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void BM_PointQueryRaw(benchmark::State& state) {
  if (!HaveServer(state)) return;
  testsupport::RawConnection c = testsupport::RawPgConnect();
  const Oid types[] = {23};
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, key++ % kRows + 1).ptr = '\0';
    const char* values[] = {text};
    PGresult* r = PQexecParams(c.get(), kPointSelect, 1, types, values, nullptr, nullptr, 0);
    sum += testsupport::ToInt(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0)) + PQgetlength(r, 0, 3);
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PointQueryRaw)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);

// As a session runs a statement: a pooled query of the factory per
// statement, which borrows the thread's connection and gives it back.
void BM_PointQueryPooled(benchmark::State& state) {
  if (!HaveServer(state)) return;
  TPgDatabaseFactory* factory = SharedFactory();
  std::string scratch;
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    std::unique_ptr<TPoolQuery> q = factory->CreateUniQuery(1);
    q->SetSQL(kPointSelectLayer);
    q->GetParams().Add("a").SetAsInteger(key++ % kRows + 1);
    q->Open();
    sum += q->GetField(0).AsInteger() + static_cast<int64_t>(q->GetField(3).AsAnsiString(scratch).size());
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PointQueryPooled)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);

// Prints the table as usual and keeps each run's real time for the ratios
// (the median when repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = r.GetAdjustedRealTime() * Scale(r.time_unit);
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        const std::string base = name.substr(0, name.rfind("_median"));
        times_[base] = r.GetAdjustedRealTime() * Scale(r.time_unit);
        medians_.insert(base);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nratios to one raw libpq point query (real time):\n");
    for (const auto& [name, ns] : times_) {
      if (name.rfind("BM_BorrowGiveBack", 0) == 0 || name.rfind("BM_PointQueryPooled", 0) == 0) Ratio(name, ns);
    }
  }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
  void Ratio(const std::string& name, double ns) const {
    const auto raw = times_.find(Raw());
    if (raw == times_.end() || raw->second <= 0) return;
    std::printf("  %-48s %.4f\n", name.c_str(), ns / raw->second);
  }
  static std::string Raw() { return "BM_PointQueryRaw/iterations:" + std::to_string(kRoundTrips); }

  std::map<std::string, double> times_;  // nanoseconds
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (std::getenv("VELKOR_PG_HOST")) {
    try {
      testsupport::EnsureBenchTable(kTable, kRows, true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
