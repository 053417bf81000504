// The data-access layer against raw libpq, on the same server in the same
// run: round trips of a one-row select with one integer parameter (one
// query object run again, a new one per query, unprepared), one million
// rows of four columns read value by value (in a UTF8 and in a WIN1251
// database), and connecting. Ratios (layer / raw) are printed after the
// table. The server comes from VELKOR_PG_* (scripts/bench starts one and
// pins server and benchmark to one core). "news" counts the C++
// allocations per iteration (raw libpq makes none; both make libpq's own).
#include <atomic>
#include <new>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "BenchRows.h"
#include "RatioReporter.h"
#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/PgRawConnection.h"

namespace {
// Counts every call to the global operator new below, across the whole process; relaxed ordering
// is enough because only the running total is read, before and after a timed loop.
std::atomic<int64_t> news{0};
}  // namespace

// Replacing the global operator new routes every C++ allocation in the program through this
// counter, the layer's and the benchmark library's alike, while libpq, being C, allocates with
// malloc and is not counted. A zero-size request becomes one byte so that malloc gives a real
// pointer and a null result means only exhaustion.
[[gnu::noinline]] void* operator new(size_t size) {
  news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both deletes must pair with the malloc above, so they free; the sized form ignores the size.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using velkor::dac::Connection;
using velkor::dac::Query;
using namespace velkor::bench;

// libpq's numbered placeholder; the layer's side sends kPointSelectLayer with :a instead, so the
// two sides send different SQL text.
constexpr const char* kPointSelect = "select a, b, c, d from velkor_bench_rows where a = $1";

namespace testsupport = velkor::testsupport;
using testsupport::RawConnection;

// Only VELKOR_PG_HOST is checked; when it is unset the benchmark is marked skipped with this
// message and every caller returns before connecting.
bool HaveServer(benchmark::State& state) {
  if (std::getenv("VELKOR_PG_HOST")) return true;
  state.SkipWithError("VELKOR_PG_* not set: run scripts/bench");
  return false;
}

// The second database of the run, in WIN1251.
const std::string& Win1251Database() {
  // A function-local static, so the name is fetched once on first call and shared by prepare in
  // main and every WIN1251 benchmark.
  static const std::string name = testsupport::PgWin1251Database();
  return name;
}

// A failed connection prints the message and ends the whole process with status 1 instead of
// throwing out of a benchmark; the default empty name is what Database(false) passes for the UTF8
// runs.
RawConnection RawConnect(const std::string& database = {}) {
  try {
    return testsupport::RawPgConnect(database);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s", e.what());
    std::exit(1);
  }
}

// The cache size is the only difference between the prepared and unprepared layer runs: 64 when
// statementCache is true, 0 when false.
std::unique_ptr<Connection> LayerConnect(bool statementCache, const std::string& database = {}) {
  auto c = testsupport::PgConnection("win1251", database);
  c->SetOption("StatementCache", statementCache ? "64" : "0");
  c->Connect();
  return c;
}

using testsupport::ToDouble;
using testsupport::ToInt;

// One row read the way a plain libpq program reads it.
int64_t ReadRawRow(const PGresult* r, int row) {
  // Same four columns, same order and same folding as ReadLayerRow, so both sides do equal work
  // per row; the text column adds only its byte length.
  const int64_t a = ToInt(PQgetvalue(r, row, 0), PQgetlength(r, row, 0));
  const int64_t b = ToInt(PQgetvalue(r, row, 1), PQgetlength(r, row, 1));
  const double c = ToDouble(PQgetvalue(r, row, 2), PQgetlength(r, row, 2));
  const std::string_view d(PQgetvalue(r, row, 3), static_cast<size_t>(PQgetlength(r, row, 3)));
  return a + b + static_cast<int64_t>(c) + static_cast<int64_t>(d.size());
}

// (a) round trips

void RoundTripRaw(benchmark::State& state) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect();
  // 23 is PostgreSQL's int4 type OID, matching the integer key column.
  const Oid types[] = {23};
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, key++ % kRows + 1).ptr = '\0';
    const char* values[] = {text};
    // Unprepared, so the server parses and plans this text on every call; the last argument asks
    // for text results, which ReadRawRow parses.
    PGresult* r = PQexecParams(c.get(), kPointSelect, 1, types, values, nullptr, nullptr, 0);
    sum += ReadRawRow(r, 0);
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}

void RoundTripRawPrepared(benchmark::State& state) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect();
  const Oid types[] = {23};
  // Prepared once before the timed loop under the name "point"; the returned result carries
  // nothing needed and is cleared at once.
  PQclear(PQprepare(c.get(), "point", kPointSelect, 1, types));
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, key++ % kRows + 1).ptr = '\0';
    const char* values[] = {text};
    PGresult* r = PQexecPrepared(c.get(), "point", 1, values, nullptr, nullptr, 0);
    sum += ReadRawRow(r, 0);
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}

// Allocations per iteration from the start of the timed loop.
void CountNews(benchmark::State& state, int64_t before) {
  // Average allocations per iteration since the snapshot, e.g. 30000 news over 10000 iterations
  // gives 3.
  state.counters["news"] = static_cast<double>(news.load() - before) / static_cast<double>(state.iterations());
}

// One query object run again and again, as a host's prepared query.
void RoundTripLayerSameQuery(benchmark::State& state) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(true);
  std::string scratch;
  Query q;
  q.SetConnection(c.get());
  q.SetSQL(kPointSelectLayer);
  // The parameter is looked up once; each iteration only changes its value.
  velkor::dac::Param& a = q.GetParams().Items(0);
  int key = 0;
  int64_t sum = 0;
  // Taken after setup, so connecting and building the query are not counted.
  const int64_t before = news.load();
  for (auto _ : state) {
    a.SetAsInteger(key++ % kRows + 1);
    // Open and Close alternate on the same object, so each Open starts from a closed query.
    q.Open();
    sum += ReadLayerRow(q, scratch);
    q.Close();
  }
  CountNews(state, before);
  benchmark::DoNotOptimize(sum);
}

void RoundTripLayer(benchmark::State& state, bool statementCache) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(statementCache);
  std::string scratch;
  int key = 0;
  int64_t sum = 0;
  const int64_t before = news.load();
  for (auto _ : state) {
    Query q;  // a new query object per statement, as the module makes them
    q.SetConnection(c.get());
    q.ParamCheck = false;
    q.SetSQL(kPointSelectLayer);
    // The name "a" matches the :a placeholder in kPointSelectLayer.
    q.GetParams().Add("a").SetAsInteger(key++ % kRows + 1);
    q.Open();
    sum += ReadLayerRow(q, scratch);
  }
  CountNews(state, before);
  benchmark::DoNotOptimize(sum);
}

// The two layer variants differ only in the statement cache passed to LayerConnect.
void RoundTripLayerPrepared(benchmark::State& state) { RoundTripLayer(state, true); }
void RoundTripLayerUnprepared(benchmark::State& state) { RoundTripLayer(state, false); }

// (b) one million rows

// The database of the bulk reads: 0 the UTF8 one, 1 the WIN1251 one.
std::string Database(bool win1251) { return win1251 ? Win1251Database() : std::string(); }

// PQexec returns only once the whole million-row result is held in client memory; the loop then
// reads it in place.
void ReadAllRaw(benchmark::State& state, bool win1251) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect(Database(win1251));
  int64_t sum = 0;
  for (auto _ : state) {
    PGresult* r = PQexec(c.get(), kScan);
    const int n = PQntuples(r);
    for (int row = 0; row < n; ++row) sum += ReadRawRow(r, row);
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}

void ReadAllLayer(benchmark::State& state, bool win1251) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(true, Database(win1251));
  std::string scratch;
  int64_t sum = 0;
  for (auto _ : state) {
    Query q;
    q.SetConnection(c.get());
    q.SetSQL(kScan);
    q.Open();
    for (; !q.Eof(); q.Next()) sum += ReadLayerRow(q, scratch);
  }
  benchmark::DoNotOptimize(sum);
}

// Single-row mode must be set right after PQsendQuery and before the first PQgetResult. Each row
// then arrives as its own result; the final result with no row is cleared unread, and the loop
// ends when PQgetResult returns null, leaving the connection ready for the next iteration.
void StreamRaw(benchmark::State& state, bool win1251) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect(Database(win1251));
  int64_t sum = 0;
  for (auto _ : state) {
    PQsendQuery(c.get(), kScan);
    PQsetSingleRowMode(c.get());
    while (PGresult* r = PQgetResult(c.get())) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) sum += ReadRawRow(r, 0);
      PQclear(r);
    }
  }
  benchmark::DoNotOptimize(sum);
}

void StreamLayer(benchmark::State& state, bool win1251) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(true, Database(win1251));
  std::string scratch;
  int64_t sum = 0;
  for (auto _ : state) {
    Query q;
    q.SetConnection(c.get());
    // A forward-only query fetching 256 rows at a time, the layer's counterpart of StreamRaw.
    q.SetUniDirectional(true);
    q.FetchRows = 256;
    q.SetSQL(kScan);
    q.Open();
    for (; !q.Eof(); q.Next()) sum += ReadLayerRow(q, scratch);
  }
  benchmark::DoNotOptimize(sum);
}

// (c) connecting

void ConnectRaw(benchmark::State& state) {
  if (!HaveServer(state)) return;
  // The connection is a temporary destroyed at the end of this statement, so its teardown falls
  // inside the timed iteration.
  for (auto _ : state) benchmark::DoNotOptimize(RawConnect().get());
}

void ConnectLayer(benchmark::State& state) {
  if (!HaveServer(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(LayerConnect(true).get());
}

}  // namespace

// Fixed counts keep runs comparable: 10000 round trips use keys 1..10000 only, never wrapping at
// kRows.
BENCHMARK(RoundTripRaw)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripRawPrepared)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripLayerSameQuery)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripLayerPrepared)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripLayerUnprepared)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
// The capture label makes the name "ReadAllRaw/utf8" that main's ratio pairs refer to; PrintRatios
// silently skips a pair whose name is not found.
BENCHMARK_CAPTURE(ReadAllRaw, utf8, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAllLayer, utf8, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAllRaw, win1251, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAllLayer, win1251, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamRaw, utf8, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamLayer, utf8, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamRaw, win1251, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamLayer, win1251, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ConnectRaw)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(ConnectLayer)->Iterations(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const auto prepare = [] {
    // Without a host nothing is made, and each benchmark then skips itself through HaveServer.
    if (!std::getenv("VELKOR_PG_HOST")) return;
    testsupport::EnsureBenchTable(kTable, kRows, true);
    testsupport::EnsureBenchTable(kTable, kRows, true, Win1251Database());
  };
  // Both layer round trips that reuse prepared statements are compared with raw prepared; the
  // unprepared layer run is compared with raw unprepared.
  return velkor::bench::RunWithRatios(
      argc, argv, prepare,
      "ratios (layer / raw libpq; goals: same query <= 1.03, new query <= 1.10 of raw prepared; reads <= 1.00; "
      "connect <= 1.02):",
      {{"RoundTripLayerSameQuery", "RoundTripRawPrepared"},
       {"RoundTripLayerPrepared", "RoundTripRawPrepared"},
       {"RoundTripLayerUnprepared", "RoundTripRaw"},
       {"ReadAllLayer/utf8", "ReadAllRaw/utf8"},
       {"ReadAllLayer/win1251", "ReadAllRaw/win1251"},
       {"StreamLayer/utf8", "StreamRaw/utf8"},
       {"StreamLayer/win1251", "StreamRaw/win1251"},
       {"ConnectLayer", "ConnectRaw"}});
}
