// A full scan of one million records of four fields (C, N, D, M) of a
// FoxPro table through the data-access layer (the DBF provider), against a
// plain C loop that reads the same files and decodes the same fields, in
// the same run: LayerScan is a plain select, which the provider reads
// straight from the files; LayerSqliteScan adds a condition that holds for
// every record, so SQLite runs it over the virtual table. After the table,
// the time python3-dbfread takes for the same scan. The table is made once in a
// temporary folder (VELKOR_DBF_BENCH_DIR to keep it elsewhere).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "dac/dbf/codec/DbfTable.h"

namespace {

using namespace velkor::dac;

constexpr int kRecords = 1000000;

const std::string& Folder() {
  static const std::string folder = [] {
    const char* env = std::getenv("VELKOR_DBF_BENCH_DIR");
    const std::string dir = env ? env : (std::filesystem::temp_directory_path() / "velkor-dbf-bench").string();
    std::filesystem::create_directories(dir);
    if (!std::filesystem::exists(dir + "/scan.dbf")) {
      dbf::DbfField name{"NAME", 'C', 20, 0, 0, 0}, qty{"QTY", 'N', 10, 0, 0, 0}, day{"DAY", 'D', 8, 0, 0, 0},
          note{"NOTE", 'M', 10, 0, 0, 0};
      dbf::DbfWriter writer(dir + "/scan.dbf", dir + "/scan.fpt", {name, qty, day, note});
      std::string n, m;
      for (int k = 0; k < kRecords; ++k) {
        n = "name " + std::to_string(k);
        m = "note of record " + std::to_string(k);
        writer.Add({dbf::DbfValue::OfText(n), dbf::DbfValue::OfInteger(k), dbf::DbfValue::OfDate(40000 + k % 5000),
                    dbf::DbfValue::OfText(m)});
      }
      writer.Finish();
    }
    return dir;
  }();
  return folder;
}

void Scan(benchmark::State& state, const char* sql) {
  Connection c;
  c.ProviderName = "DBF";
  c.Database = Folder();
  c.Connect();
  for (auto _ : state) {
    Query q;
    q.SetConnection(&c);
    q.SetUniDirectional(true);
    q.FetchRows = 1000;
    q.SetSQL(sql);
    q.Open();
    std::string s1, s2;
    int64_t sum = 0;
    for (; !q.Eof(); q.Next()) {
      sum += static_cast<int64_t>(q.GetField(0).AsAnsiString(s1).size()) + q.GetField(1).AsInteger() +
             static_cast<int64_t>(q.GetField(2).AsDateTime()) +
             static_cast<int64_t>(q.GetField(3).AsAnsiString(s2).size());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void LayerScan(benchmark::State& state) { Scan(state, "select name, qty, day, note from scan"); }
void LayerSqliteScan(benchmark::State& state) {
  Scan(state, "select name, qty, day, note from scan where qty >= 0");
}

// What a plain C program does: read the files in large pieces, find the
// fields from the header, decode each value of each live record.
int64_t RawScan(const std::string& dbfPath, const std::string& fptPath) {
  FILE* f = std::fopen(dbfPath.c_str(), "rb");
  FILE* m = std::fopen(fptPath.c_str(), "rb");
  unsigned char h[32];
  if (!f || !m || std::fread(h, 1, 32, f) != 32) std::abort();
  const uint32_t count = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
  const unsigned headerLength = h[8] | h[9] << 8, recordLength = h[10] | h[11] << 8;
  std::vector<char> header(headerLength);
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(header.data(), 1, headerLength, f) != headerLength) std::abort();
  unsigned offsets[4], lengths[4], at = 1;
  for (int k = 0; k < 4; ++k) {
    offsets[k] = at;
    lengths[k] = static_cast<unsigned char>(header[32 + 32 * k + 16]);
    at += lengths[k];
  }
  unsigned char mh[8];
  if (std::fread(mh, 1, 8, m) != 8) std::abort();
  const unsigned blockSize = mh[6] << 8 | mh[7];
  std::fseek(m, 0, SEEK_END);
  std::vector<char> memo(static_cast<size_t>(std::ftell(m)));
  std::fseek(m, 0, SEEK_SET);
  if (std::fread(memo.data(), 1, memo.size(), m) != memo.size()) std::abort();
  std::vector<char> block(recordLength * 4096);
  int64_t sum = 0;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min<uint32_t>(4096, count - done);
    if (std::fread(block.data(), recordLength, n, f) != n) std::abort();
    for (uint32_t r = 0; r < n; ++r) {
      const char* rec = block.data() + r * recordLength;
      if (rec[0] == '*') continue;
      unsigned len = lengths[0];
      while (len > 0 && rec[offsets[0] + len - 1] == ' ') --len;
      const int64_t qty = std::strtoll(std::string(rec + offsets[1], lengths[1]).c_str(), nullptr, 10);
      const char* d = rec + offsets[2];
      const int y = (d[0] - '0') * 1000 + (d[1] - '0') * 100 + (d[2] - '0') * 10 + (d[3] - '0');
      const int mo = (d[4] - '0') * 10 + (d[5] - '0'), dd = (d[6] - '0') * 10 + (d[7] - '0');
      const uint32_t memoBlock = static_cast<uint32_t>(std::strtoul(std::string(rec + offsets[3], lengths[3]).c_str(), nullptr, 10));
      const unsigned char* mp = reinterpret_cast<const unsigned char*>(memo.data()) + uint64_t{memoBlock} * blockSize;
      const uint32_t memoLength = static_cast<uint32_t>(mp[4]) << 24 | mp[5] << 16 | mp[6] << 8 | mp[7];
      std::string text(reinterpret_cast<const char*>(mp) + 8, memoLength);
      sum += len + qty + y * 400 + mo * 31 + dd + static_cast<int64_t>(text.size());
    }
    done += n;
  }
  std::fclose(f);
  std::fclose(m);
  return sum;
}

void Raw(benchmark::State& state) {
  const std::string dir = Folder();
  for (auto _ : state) benchmark::DoNotOptimize(RawScan(dir + "/scan.dbf", dir + "/scan.fpt"));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerScan)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerSqliteScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Folder();
  benchmark::RunSpecifiedBenchmarks();
  const std::string command = "/usr/bin/python3 -c 'import sys, dbfread\nn = 0\nfor r in dbfread.DBF(sys.argv[1]):\n"
                              "    n += len(r[\"NAME\"]) + r[\"QTY\"] + r[\"DAY\"].day + len(r[\"NOTE\"])\n' " +
                              Folder() + "/scan.dbf";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("python3-dbfread full scan: %.2f s%s\n", seconds, rc == 0 ? "" : " (failed)");
  benchmark::Shutdown();
  return 0;
}
