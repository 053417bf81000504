// The data-access layer against raw Firebird client calls, in the same run,
// through the server and with the in-process engine: round trips of a
// one-row select with one integer parameter (raw: prepared once; the
// layer: a new query sending the same SQL text each time), and one million
// rows of four columns read value by value. Ratios (layer / raw) are
// printed after the table. The server comes from VELKOR_FB_* (scripts/fb
// start); pin the server and the benchmark to one core (taskset) for
// stable ratios. The in-process engine reads a database file the program
// makes in a folder of its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchRows.h"
#include "RatioReporter.h"
#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/FbRawConnection.h"
#include "support/IbTestServer.h"

namespace {

using velkor::dac::Connection;
using velkor::dac::Query;
using namespace velkor::bench;
namespace testsupport = velkor::testsupport;
using testsupport::FbLoad;
using testsupport::FbRaw;
using testsupport::FbRawField;

constexpr const char* kPointSelect = "select a, b, c, d from velkor_bench_rows where a = ?";

enum class Target { Server, Local };

// The in-process engine's file, made on first use and removed at exit.
const testsupport::FbLocalDatabase& Local() {
  static const testsupport::FbLocalDatabase local;
  return local;
}

std::string ServerOf(Target t) { return t == Target::Server ? testsupport::FbServer() : std::string(); }
std::string DatabaseOf(Target t) {
  return t == Target::Server ? testsupport::FbEnv("VELKOR_FB_DATABASE") : Local().File();
}

std::unique_ptr<Connection> LayerConnect(Target t, bool statementCache) {
  auto c = testsupport::FbConnection(ServerOf(t), DatabaseOf(t));
  c->SetOption("StatementCache", statementCache ? "64" : "0");
  c->Connect();
  return c;
}

// A raw prepared select and the buffers of its messages, read the way a
// plain client program reads them.
class RawSelect {
 public:
  RawSelect(FbRaw& c, const char* sql) : c_(c) {
    Firebird::ThrowStatusWrapper& st = c.Status();
    try {
      statement_ = c.Attachment()->prepare(&st, c.Read(), 0, sql, SQL_DIALECT_V6, 0);
      in_ = statement_->getInputMetadata(&st);
      out_ = statement_->getOutputMetadata(&st);
      input_.assign(in_->getMessageLength(&st), 0);
      output_.assign(out_->getMessageLength(&st), 0);
      for (unsigned k = 0; k < 4; ++k) fields_[k] = {out_->getOffset(&st, k), out_->getNullOffset(&st, k)};
      if (in_->getCount(&st) > 0) key_ = {in_->getOffset(&st, 0), in_->getNullOffset(&st, 0)};
    } catch (const Firebird::FbException& e) {
      FbRaw::Raise(sql, e);
    }
  }
  ~RawSelect() {
    in_->release();
    out_->release();
    statement_->free(&c_.Status());
  }

  // Runs the select (with the key when it takes one) and reads every row.
  // Out of line, so that instruction counts can take it alone
  // (valgrind --tool=callgrind --toggle-collect=...).
  [[gnu::noinline]] int64_t Run(int32_t key) {
    Firebird::ThrowStatusWrapper& st = c_.Status();
    std::memcpy(input_.data() + key_.offset, &key, sizeof key);
    Firebird::IResultSet* rs = statement_->openCursor(&st, c_.Read(), in_, input_.data(), out_, 0);
    int64_t sum = 0;
    while (rs->fetchNext(&st, output_.data()) == Firebird::IStatus::RESULT_OK) sum += Row();
    rs->close(&st);
    return sum;
  }

 private:
  int64_t Row() const {
    const unsigned char* m = output_.data();
    const int64_t a = FbLoad<int32_t>(m, fields_[0]);
    const int64_t b = FbLoad<int64_t>(m, fields_[1]);
    const double c = FbLoad<double>(m, fields_[2]);
    const std::string_view d(reinterpret_cast<const char*>(m + fields_[3].offset + 2), FbLoad<uint16_t>(m, fields_[3]));
    return a + b + static_cast<int64_t>(c) + static_cast<int64_t>(d.size());
  }

  FbRaw& c_;
  Firebird::IStatement* statement_ = nullptr;
  Firebird::IMessageMetadata* in_ = nullptr;
  Firebird::IMessageMetadata* out_ = nullptr;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> output_;
  FbRawField fields_[4];
  FbRawField key_;
};

// (a) round trips

void RoundTripRaw(benchmark::State& state, Target t) {
  FbRaw c(ServerOf(t), DatabaseOf(t));
  RawSelect select(c, kPointSelect);
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) sum += select.Run(key++ % kRows + 1);
  benchmark::DoNotOptimize(sum);
}

// One round trip of the layer: a new query object per statement, as the
// module makes them. Out of line for instruction counts.
[[gnu::noinline]] int64_t LayerRoundTrip(Connection& c, int32_t key, std::string& scratch) {
  Query q;
  q.SetConnection(&c);
  q.ParamCheck = false;
  q.SetSQL(kPointSelectLayer);
  q.GetParams().Add("a").SetAsInteger(key);
  q.Open();
  return ReadLayerRow(q, scratch);
}

void RoundTripLayer(benchmark::State& state, Target t, bool statementCache) {
  auto c = LayerConnect(t, statementCache);
  std::string scratch;
  int key = 0;
  int64_t sum = 0;
  for (auto _ : state) sum += LayerRoundTrip(*c, key++ % kRows + 1, scratch);
  benchmark::DoNotOptimize(sum);
}

void RoundTripLayerPrepared(benchmark::State& state, Target t) { RoundTripLayer(state, t, true); }
void RoundTripLayerUnprepared(benchmark::State& state, Target t) { RoundTripLayer(state, t, false); }

// (b) one million rows

void ReadAllRaw(benchmark::State& state, Target t) {
  FbRaw c(ServerOf(t), DatabaseOf(t));
  RawSelect scan(c, kScan);
  int64_t sum = 0;
  for (auto _ : state) sum += scan.Run(0);
  benchmark::DoNotOptimize(sum);
}

// Every row of the table through the layer. Out of line for instruction counts.
[[gnu::noinline]] int64_t LayerReadAll(Connection& c, bool forwardOnly, std::string& scratch) {
  Query q;
  q.SetConnection(&c);
  q.SetUniDirectional(forwardOnly);
  q.FetchRows = 256;
  q.SetSQL(kScan);
  q.Open();
  int64_t sum = 0;
  for (; !q.Eof(); q.Next()) sum += ReadLayerRow(q, scratch);
  return sum;
}

void ReadAllLayer(benchmark::State& state, Target t, bool forwardOnly) {
  auto c = LayerConnect(t, true);
  std::string scratch;
  int64_t sum = 0;
  for (auto _ : state) sum += LayerReadAll(*c, forwardOnly, scratch);
  benchmark::DoNotOptimize(sum);
}

void ReadAllLayerHeld(benchmark::State& state, Target t) { ReadAllLayer(state, t, false); }
void ReadAllLayerStreamed(benchmark::State& state, Target t) { ReadAllLayer(state, t, true); }

}  // namespace

#define VELKOR_BOTH_TARGETS(fn, iterations, unit)                                          \
  BENCHMARK_CAPTURE(fn, Server, Target::Server)->Iterations(iterations)->Unit(unit); \
  BENCHMARK_CAPTURE(fn, Local, Target::Local)->Iterations(iterations)->Unit(unit)

VELKOR_BOTH_TARGETS(RoundTripRaw, kRoundTrips, benchmark::kMicrosecond);
VELKOR_BOTH_TARGETS(RoundTripLayerPrepared, kRoundTrips, benchmark::kMicrosecond);
VELKOR_BOTH_TARGETS(RoundTripLayerUnprepared, kRoundTrips, benchmark::kMicrosecond);
VELKOR_BOTH_TARGETS(ReadAllRaw, 3, benchmark::kMillisecond);
VELKOR_BOTH_TARGETS(ReadAllLayerHeld, 3, benchmark::kMillisecond);
VELKOR_BOTH_TARGETS(ReadAllLayerStreamed, 3, benchmark::kMillisecond);

int main(int argc, char** argv) {
  const auto prepare = [] {
    for (Target t : {Target::Server, Target::Local}) {
      FbRaw c(ServerOf(t), DatabaseOf(t));
      testsupport::EnsureFbBenchTable(c, kTable, kRows);
    }
  };
  return velkor::bench::RunWithRatios(argc, argv, prepare,
                                      "ratios (layer / raw Firebird client; goal <= 1.05 round trips, 1.10 reads):",
                                      {{"RoundTripLayerPrepared/Server", "RoundTripRaw/Server"},
                                       {"RoundTripLayerUnprepared/Server", "RoundTripRaw/Server"},
                                       {"ReadAllLayerHeld/Server", "ReadAllRaw/Server"},
                                       {"ReadAllLayerStreamed/Server", "ReadAllRaw/Server"},
                                       {"RoundTripLayerPrepared/Local", "RoundTripRaw/Local"},
                                       {"RoundTripLayerUnprepared/Local", "RoundTripRaw/Local"},
                                       {"ReadAllLayerHeld/Local", "ReadAllRaw/Local"},
                                       {"ReadAllLayerStreamed/Local", "ReadAllRaw/Local"}});
}
