// The statement log's cost.
//
// Appending: records per second that one thread and four threads append
// through one factory's log writer (TSqlDatabaseFactory::WriteSQLLog), beside
// the same bytes written by raw system calls in the same pattern (open,
// exclusive lock, read the header, write the record, write the header,
// close) in the same run. Goals: at least 0.8 of the raw pattern's rate and
// at least 50,000 records per second on one thread.
//
// Discarding: a statement with a parameter through TPoolQuery and through a
// logging class whose factory writes no log (no log folder, no log
// database); the difference is what the discarded record costs, goal 0.
//
// Log table: the same statement on one thread with its records going to the
// log tables of a PostgreSQL log database (a schema of the test cluster),
// beside the same statements with the records going to the day file. No
// goal: the ratio shows what the table log costs.
// Needs the test cluster (eval "$(scripts/pg start)"); without it only the
// appending part runs.
//
// Run with --benchmark_repetitions=N to have the ratios taken from medians,
// and --benchmark_enable_random_interleaving=true so that the load of a
// shared machine falls on both sides of each ratio alike.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dac/Query.h"
#include "factory/TPgDatabaseFactory.h"
#include "factory/TPoolQuery.h"
#include "sqllog/LogQueries.h"
#include "support/PgTestServer.h"
#include "util/ComObject.h"
#include "util/TText.h"
#include "util/TTextList.h"
#include "util/TrsLayout.h"

namespace {

using namespace velkor;
namespace fs = std::filesystem;

constexpr std::string_view kStatement = "select NAME, AMOUNT from ITEMS where ID = 1042 and KIND = 'stock'";

// Sweeps nothing; finds the one log database a run sets.
class NoSweep final : public TFactoryRegistry {
 public:
  void AppendFactory(TSqlDatabaseFactory*) override {}
  void RemoveFactory(TSqlDatabaseFactory*) override {}
  bool FindFactory(const TText& Ident, ComPtr<IInternalFactory>& Factory) override {
    GUID ident{};
    if (!logDatabase || !Ident.GetGUID(ident) || !logDatabase->SameIdent(ident)) return false;
    Factory = ComPtr<IInternalFactory>(logDatabase.get());
    return true;
  }

  ComPtr<TPgDatabaseFactory> logDatabase;
};

NoSweep registry;
constexpr TFactoryClasses kClasses{nullptr, &CreatePoolQuery};

ComPtr<TPgDatabaseFactory> MakeFactory(const std::string& params) {
  TText text;
  text.Assign(params.c_str());
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(text);
  return ComPtr<TPgDatabaseFactory>(new TPgDatabaseFactory(&registry, list, kClasses));
}

// A folder of its own for each benchmark run, removed afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name) : path_(fs::temp_directory_path() / ("velkor-sqllog-bench-" + std::string(name))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Shared by the threads of one run; made and removed by thread 0.
std::unique_ptr<ScratchFolder> folder;
ComPtr<TPgDatabaseFactory> logFactory;
std::string rawFile;

void AppendModule(benchmark::State& state) {
  if (state.thread_index() == 0) {
    folder = std::make_unique<ScratchFolder>("module");
    // The writer alone: no statement runs, so no server is needed.
    logFactory = MakeFactory("Provider=PostgreSQL\nServer=127.0.0.1:1\nSQLLOG=full\nALIAS NAME=bench\nSQLLogDir=" +
                             folder->path().string() + "\n");
  }
  TLocalText<256> text;
  text.Add(kStatement);
  for (auto _ : state) {
    if (logFactory->WriteSQLLog(text, 7, 1, 0) == 0) state.SkipWithError("a record was lost");
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    logFactory.reset();
    folder.reset();
  }
}

// The same record appended by system calls alone, in the writer's pattern.
void AppendRaw(benchmark::State& state) {
  if (state.thread_index() == 0) {
    folder = std::make_unique<ScratchFolder>("raw");
    rawFile = (folder->path() / "raw.trs").string();
    const auto& head = trs::NewLogFileHead();
    const int fd = ::open(rawFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) {
      state.SkipWithError("cannot make the file");
    }
    ::close(fd);
  }
  uint8_t record[trs::kRecordPrefixSize + kStatement.size()];
  trs::EncodeRecordPrefix({.Thread = 1, .UserID = 7, .Flags = 1, .Elapsed = 0, .Query = kStatement},
                          static_cast<int32_t>(kStatement.size()), record);
  kStatement.copy(reinterpret_cast<char*>(record) + trs::kRecordPrefixSize, kStatement.size());
  for (auto _ : state) {
    const int fd = ::open(rawFile.c_str(), O_RDWR | O_CLOEXEC);
    ::flock(fd, LOCK_EX);
    uint8_t header[trs::kHeaderSize];
    bool ok = ::pread(fd, header, sizeof header, 0) == sizeof header;
    TDataStreamHeader h = trs::DecodeHeader(header);
    ok = ok && ::pwrite(fd, record, sizeof record, h.EndPos) == static_cast<ssize_t>(sizeof record);
    h.RecordCount += 1;
    h.EndPos += sizeof record;
    trs::EncodeHeader(h, header);
    ok = ok && ::pwrite(fd, header, sizeof header, 0) == sizeof header;
    ::close(fd);
    if (!ok) state.SkipWithError("a raw write failed");
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) folder.reset();
}

bool ServerMissing(benchmark::State& state) {
  if (std::getenv("VELKOR_PG_HOST")) return false;
  state.SkipWithError("VELKOR_PG_* not set");
  return true;
}

// One statement with a parameter, opened and closed on a pooled query of
// the factory's class.
void RunStatement(benchmark::State& state, TPgDatabaseFactory& factory) {
  std::unique_ptr<TPoolQuery> q = factory.CreateUniQuery(7);
  q->SetSQL("select :A::int + 1 as n");
  q->GetParams().Add("A").SetAsInteger(41);
  q->Open();  // the first record finds no log folder and switches the file log off
  q->Close();
  for (auto _ : state) {
    q->Open();
    benchmark::DoNotOptimize(q->GetField(0).AsInteger());
    q->Close();
  }
  state.SetItemsProcessed(state.iterations());
}

void RunStatement(benchmark::State& state, const std::string& log) {
  if (ServerMissing(state)) return;
  RunStatement(state, *MakeFactory(testsupport::PgParamText(log, "\n")).get());
}

void StatementPlain(benchmark::State& state) { RunStatement(state, "SQLLOG=NO\n"); }
void StatementLoggedNowhere(benchmark::State& state) { RunStatement(state, "SQLLOG=full\n"); }

void StatementLoggedToFile(benchmark::State& state) {
  ScratchFolder logs("file");
  RunStatement(state, "SQLLOG=full\nALIAS NAME=bench\nSQLLogDir=" + logs.path().string() + "\n");
}

void StatementLoggedToTable(benchmark::State& state) {
  if (ServerMissing(state)) return;
  constexpr const char* kSchema = "velkor_bench_logdb";
  const auto admin = [](const std::string& sql) {
    std::unique_ptr<dac::Connection> c = testsupport::PgConnection();
    c->Connect();
    dac::Query q;
    q.SetConnection(c.get());
    q.SetSQL(sql);
    q.Execute();
  };
  admin(std::string("drop schema if exists ") + kSchema + " cascade");
  admin(std::string("create schema ") + kSchema);
  registry.logDatabase = MakeFactory(testsupport::PgParamText(std::string("SQLLOG=NO\nSchema=") + kSchema + "\n", "\n"));
  registry.logDatabase->PrepareDatabase();
  ComPtr<TPgDatabaseFactory> factory = MakeFactory(testsupport::PgParamText("SQLLOG=full\nIdentifier=bench\n", "\n"));
  TLocalText<64> ident;
  ident.Assign(registry.logDatabase->Ident());
  if (factory->SetLogDatabase(std::string(ident.View()).c_str()) != S_OK) {
    state.SkipWithError("the log database was not attached");
  } else {
    RunStatement(state, *factory.get());
  }
  factory->Close();
  registry.logDatabase->Close();
  registry.logDatabase.reset();
  admin(std::string("drop schema ") + kSchema + " cascade");
}

// Prints the table as usual and keeps each run's rate (the median when
// repeated) for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const auto rate = r.counters.find("items_per_second");
      if (r.error_occurred || rate == r.counters.end()) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !rates_.count(r.run_name.str() + "#median"))) {
        rates_[r.run_name.str()] = rate->second.value;
        if (median) rates_[r.run_name.str() + "#median"] = 1;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nrecords per second, module / raw pattern (goal >= 0.80; one thread >= 50000/s):\n");
    for (const char* threads : {"threads:1", "threads:4"}) {
      const std::string module = std::string("AppendModule/real_time/") + threads;
      const std::string raw = std::string("AppendRaw/real_time/") + threads;
      if (!rates_.count(module) || !rates_.count(raw)) continue;
      std::printf("  %-10s %9.0f / %9.0f = %.3f\n", threads, rates_.at(module), rates_.at(raw),
                  rates_.at(module) / rates_.at(raw));
    }
    const auto plain = rates_.find("StatementPlain"), logged = rates_.find("StatementLoggedNowhere");
    if (plain != rates_.end() && logged != rates_.end()) {
      std::printf("statements per second, logging class with no log / TPoolQuery (goal 1.00): %.0f / %.0f = %.3f\n",
                  logged->second, plain->second, logged->second / plain->second);
    }
    const auto file = rates_.find("StatementLoggedToFile/real_time"),
               table = rates_.find("StatementLoggedToTable/real_time");
    if (file != rates_.end() && table != rates_.end()) {
      std::printf("statements per second, records to a log database / to the day file: %.0f / %.0f = %.3f\n",
                  table->second, file->second, table->second / file->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

BENCHMARK(AppendModule)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(AppendRaw)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(StatementPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(StatementLoggedNowhere)->Unit(benchmark::kMicrosecond);
// Real time: what a statement waits for the server counts here.
BENCHMARK(StatementLoggedToFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StatementLoggedToTable)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
