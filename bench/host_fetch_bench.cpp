// A host reading one million rows of four columns (int4, int8, float8,
// text) through the module's binary interface, against raw libpq in the
// same run: (a) field values taken once per column before the loop and read
// per row, (b) rows pumped into a host record. The module is loaded with
// dlopen as a foreign host loads it. Ratios (host path / raw) are printed
// after the table. The server comes from VELKOR_PG_*; pin server and
// benchmark to one core (taskset) for stable ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/PgRawConnection.h"
#include "velkor/velkor.h"

namespace {

using namespace velkor;

constexpr int kRows = 1000000;
constexpr const char* kTable = "velkor_host_fetch_rows";
constexpr const char* kScan = "select a, b, c, d from velkor_host_fetch_rows";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "host_fetch_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- raw libpq ----

using testsupport::RawConnection;

RawConnection RawConnect() {
  try {
    return testsupport::RawPgConnect();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

using testsupport::ToDouble;
using testsupport::ToInt;

void FetchRaw(benchmark::State& state) {
  RawConnection c = RawConnect();
  int64_t sum = 0;
  for (auto _ : state) {
    PGresult* r = PQexec(c.get(), kScan);
    const int n = PQntuples(r);
    for (int row = 0; row < n; ++row) {
      sum += ToInt(PQgetvalue(r, row, 0), PQgetlength(r, row, 0));
      sum += ToInt(PQgetvalue(r, row, 1), PQgetlength(r, row, 1));
      sum += static_cast<int64_t>(ToDouble(PQgetvalue(r, row, 2), PQgetlength(r, row, 2)));
      sum += std::string_view(PQgetvalue(r, row, 3), static_cast<size_t>(PQgetlength(r, row, 3))).size();
    }
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}

// ---- the module, as a host sees it ----

template <class T>
struct Released {
  void operator()(T* p) const { p->Release(); }
};
template <class T>
using Ref = std::unique_ptr<T, Released<T>>;

class Module {
 public:
  Module() {
    handle_ = dlopen(VELKOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) Fail(std::string("dlopen: ") + dlerror());
    auto get = reinterpret_cast<int32_t (*)(ISqlDatabaseSet**)>(dlsym(handle_, "GetDatabaseSqlSet"));
    ISqlDatabaseSet* set = nullptr;
    if (!get || get(&set) != S_OK) Fail("GetDatabaseSqlSet");
    set_.reset(set);
    const std::string params = testsupport::PgParamText("ACCESSORIAL=YES\r\n");
    ISqlDatabaseFactory* factory = nullptr;
    IVariant* info = nullptr;
    if (set_->CreateFactory(params.c_str(), &factory, &info) != S_OK) Fail("CreateFactory");
    info->Release();
    factory_.reset(factory);
    ISqlDatabase* session = nullptr;
    if (factory_->CreateSession(&session, 1) != S_OK) Fail("CreateSession");
    session_.reset(session);
  }

  ~Module() {
    session_.reset();
    factory_->Close();
    factory_.reset();
    set_->CloseAll();
    set_.reset();
    dlclose(handle_);
  }

  Ref<ISqlQuery> Scan() {
    ISqlQuery* q = nullptr;
    if (session_->ExecQuery(kScan, 0, &q) != S_OK) Fail("ExecQuery");
    return Ref<ISqlQuery>(q);
  }

 private:
  void* handle_ = nullptr;
  Ref<ISqlDatabaseSet> set_;
  Ref<ISqlDatabaseFactory> factory_;
  Ref<ISqlDatabase> session_;
};

Module& TheModule() {
  static Module module;
  return module;
}

// A host's text read: one call into a buffer it keeps, a second one only
// when the buffer is too small.
size_t ReadText(IVariant& v, std::vector<char>& buffer) {
  int32_t size = static_cast<int32_t>(buffer.size()) - 1;
  if (v.GetString(buffer.data(), &size, 0) == S_OK) return static_cast<size_t>(size);
  if (size <= 0) return 0;
  buffer.resize(static_cast<size_t>(size) + 1);
  if (v.GetString(buffer.data(), &size, 0) != S_OK) Fail("GetString");
  return static_cast<size_t>(size);
}

void FetchFieldValues(benchmark::State& state) {
  Module& module = TheModule();
  std::vector<char> text(256);
  int64_t sum = 0;
  for (auto _ : state) {
    Ref<ISqlQuery> q = module.Scan();
    IVariant* raw[4] = {};
    for (int32_t i = 0; i < 4; ++i)
      if (q->GetFieldValue(i, &raw[i]) != S_OK) Fail("GetFieldValue");
    Ref<IVariant> a(raw[0]), b(raw[1]), c(raw[2]), d(raw[3]);
    for (int32_t more = q->First(); more; more = q->Next()) {
      int32_t ai = 0;
      int64_t bi = 0;
      double cf = 0;
      a->GetInteger(&ai);
      b->GetInt64(&bi);
      c->GetFloat(&cf);
      sum += ai + bi + static_cast<int64_t>(cf) + static_cast<int64_t>(ReadText(*d, text));
    }
  }
  benchmark::DoNotOptimize(sum);
}

#pragma pack(push, 1)
struct HostRecord {
  int32_t a; uint8_t aPresent;
  int64_t b; uint8_t bPresent;
  double c; uint8_t cPresent;
  int32_t dLength; uint8_t dPresent;
};
#pragma pack(pop)

void FetchPumped(benchmark::State& state) {
  Module& module = TheModule();
  std::vector<char> text(256);
  int64_t sum = 0;
  for (auto _ : state) {
    Ref<ISqlQuery> q = module.Scan();
    ISqlRecordSource* raw = nullptr;
    if (q->GetRecordSource(&raw) != S_OK) Fail("GetRecordSource");
    Ref<ISqlRecordSource> source(raw);
    const bool registered = source->AddPumpField(0, offsetof(HostRecord, a), 4, 0) &&
                            source->AddPumpField(1, offsetof(HostRecord, b), 8, 0) &&
                            source->AddPumpField(2, offsetof(HostRecord, c), 8, 0) &&
                            source->AddPumpField(3, offsetof(HostRecord, dLength), 4, 1);
    if (!registered) Fail("AddPumpField");
    HostRecord r{};
    for (int32_t more = q->First(); more; more = q->Next()) {
      source->PumpRecord(&r, 0);
      if (static_cast<size_t>(r.dLength) >= text.size()) text.resize(static_cast<size_t>(r.dLength) + 1);
      source->GetPumpData(text.data(), 3, r.dLength, 0);
      sum += r.a + r.b + static_cast<int64_t>(r.c) + r.dLength;
    }
  }
  benchmark::DoNotOptimize(sum);
}

// Prints the table as usual and keeps each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions the median is taken, otherwise the one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times_[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times_[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        medians_.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Real time counts the server's work too (it shares the core); the
  // benchmark's own CPU time is the client side alone.
  void PrintRatios() const {
    std::printf("\nratios (host path / raw libpq), real time and client CPU time:\n");
    Ratio("FetchFieldValues", 1.5);
    Ratio("FetchPumped", 1.25);
  }

 private:
  void Ratio(const char* name, double goal) const {
    const auto l = times_.find(name), r = times_.find("FetchRaw");
    if (l == times_.end() || r == times_.end() || r->second.real <= 0 || r->second.cpu <= 0) return;
    std::printf("  %-18s real %.3f (goal <= %.2f), cpu %.3f\n", name, l->second.real / r->second.real, goal,
                l->second.cpu / r->second.cpu);
  }

  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times_;
  std::set<std::string> medians_;
};

}  // namespace

BENCHMARK(FetchRaw)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FetchFieldValues)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FetchPumped)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::getenv("VELKOR_PG_HOST")) Fail("VELKOR_PG_* not set: start the server with scripts/pg start");
  try {
    testsupport::EnsureBenchTable(kTable, kRows, false);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
