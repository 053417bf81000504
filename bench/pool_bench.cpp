// Borrowing a pooled connection and giving it back, on one thread and with
// 2 and 8 threads contending on one factory, beside an uncontended
// std::mutex lock/unlock pair (the pool takes its lock twice per cycle).
// Needs the test cluster: eval "$(scripts/pg start)".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "factory/TPgDatabaseFactory.h"
#include "factory/TPoolQuery.h"
#include "support/PgTestServer.h"
#include "util/ComObject.h"
#include "util/TText.h"
#include "util/TTextList.h"

namespace {

using namespace velkor;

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
  if (!std::getenv("VELKOR_PG_HOST")) {
    state.SkipWithError("VELKOR_PG_* not set");
    return;
  }
  TPgDatabaseFactory* factory = SharedFactory();
  for (auto _ : state) {
    dac::Connection* connection = factory->GetPoolConnection();
    benchmark::DoNotOptimize(connection);
    factory->ReleaseConnection(connection);
  }
}
// Real time over all threads' cycles: nanoseconds per cycle of the factory.
BENCHMARK(BM_BorrowGiveBack)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
