// The data-access layer against raw libpq, on the same server in the same
// run: round trips of a one-row select with one integer parameter, and one
// million rows of four columns read value by value. Ratios (layer / raw)
// are printed after the table. The server comes from VELKOR_PG_*
// (scripts/bench starts one and pins server and benchmark to one core).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "RatioReporter.h"
#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/PgRawConnection.h"

namespace {

using velkor::dac::Connection;
using velkor::dac::Query;

constexpr int kRows = 1000000;
constexpr int kRoundTrips = 10000;
constexpr const char* kTable = "velkor_bench_rows";
constexpr const char* kPointSelect = "select a, b, c, d from velkor_bench_rows where a = $1";
constexpr const char* kPointSelectLayer = "select a, b, c, d from velkor_bench_rows where a = :a";
constexpr const char* kScan = "select a, b, c, d from velkor_bench_rows";

namespace testsupport = velkor::testsupport;
using testsupport::RawConnection;

bool HaveServer(benchmark::State& state) {
  if (std::getenv("VELKOR_PG_HOST")) return true;
  state.SkipWithError("VELKOR_PG_* not set: run scripts/bench");
  return false;
}

RawConnection RawConnect() {
  try {
    return testsupport::RawPgConnect();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s", e.what());
    std::exit(1);
  }
}

std::unique_ptr<Connection> LayerConnect(bool statementCache) {
  auto c = testsupport::PgConnection();
  c->SetOption("StatementCache", statementCache ? "64" : "0");
  c->Connect();
  return c;
}

using testsupport::ToDouble;
using testsupport::ToInt;

// One row read the way a plain libpq program reads it.
int64_t ReadRawRow(const PGresult* r, int row) {
  const int64_t a = ToInt(PQgetvalue(r, row, 0), PQgetlength(r, row, 0));
  const int64_t b = ToInt(PQgetvalue(r, row, 1), PQgetlength(r, row, 1));
  const double c = ToDouble(PQgetvalue(r, row, 2), PQgetlength(r, row, 2));
  const std::string_view d(PQgetvalue(r, row, 3), static_cast<size_t>(PQgetlength(r, row, 3)));
  return a + b + static_cast<int64_t>(c) + static_cast<int64_t>(d.size());
}

int64_t ReadLayerRow(const Query& q, std::string& scratch) {
  const int64_t a = q.GetField(0).AsInteger();
  const int64_t b = q.GetField(1).AsLargeInt();
  const double c = q.GetField(2).AsFloat();
  const std::string_view d = q.GetField(3).AsAnsiString(scratch);
  return a + b + static_cast<int64_t>(c) + static_cast<int64_t>(d.size());
}

// (a) round trips

void RoundTripRaw(benchmark::State& state) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect();
  const Oid types[] = {23};
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    char text[16];
    *std::to_chars(text, text + sizeof text - 1, key++ % kRows + 1).ptr = '\0';
    const char* values[] = {text};
    PGresult* r = PQexecParams(c.get(), kPointSelect, 1, types, values, nullptr, nullptr, 0);
    sum += ReadRawRow(r, 0);
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}

void RoundTripLayer(benchmark::State& state, bool statementCache) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(statementCache);
  std::string scratch;
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    Query q;  // a new query object per statement, as the module makes them
    q.SetConnection(c.get());
    q.ParamCheck = false;
    q.SetSQL(kPointSelectLayer);
    q.GetParams().Add("a").SetAsInteger(key++ % kRows + 1);
    q.Open();
    sum += ReadLayerRow(q, scratch);
  }
  benchmark::DoNotOptimize(sum);
}

void RoundTripLayerPrepared(benchmark::State& state) { RoundTripLayer(state, true); }
void RoundTripLayerUnprepared(benchmark::State& state) { RoundTripLayer(state, false); }

// (b) one million rows

void ReadAllRaw(benchmark::State& state) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect();
  int64_t sum = 0;
  for (auto _ : state) {
    PGresult* r = PQexec(c.get(), kScan);
    const int n = PQntuples(r);
    for (int row = 0; row < n; ++row) sum += ReadRawRow(r, row);
    PQclear(r);
  }
  benchmark::DoNotOptimize(sum);
}

void ReadAllLayer(benchmark::State& state) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(true);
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

void StreamRaw(benchmark::State& state) {
  if (!HaveServer(state)) return;
  RawConnection c = RawConnect();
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

void StreamLayer(benchmark::State& state) {
  if (!HaveServer(state)) return;
  auto c = LayerConnect(true);
  std::string scratch;
  int64_t sum = 0;
  for (auto _ : state) {
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(true);
    q.FetchRows = 256;
    q.SetSQL(kScan);
    q.Open();
    for (; !q.Eof(); q.Next()) sum += ReadLayerRow(q, scratch);
  }
  benchmark::DoNotOptimize(sum);
}

}  // namespace

BENCHMARK(RoundTripRaw)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripLayerPrepared)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripLayerUnprepared)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadAllRaw)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAllLayer)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRaw)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamLayer)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const auto prepare = [] {
    if (std::getenv("VELKOR_PG_HOST")) testsupport::EnsureBenchTable(kTable, kRows, true);
  };
  return velkor::bench::RunWithRatios(argc, argv, prepare, "ratios (layer / raw libpq; goal <= 1.10):",
                                      {{"RoundTripLayerPrepared", "RoundTripRaw"},
                                       {"RoundTripLayerUnprepared", "RoundTripRaw"},
                                       {"ReadAllLayer", "ReadAllRaw"},
                                       {"StreamLayer", "StreamRaw"}});
}
