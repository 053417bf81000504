// The workload the driver benchmarks share: a table of a million rows of
// four columns (integer, bigint, double, text), point queries by key and a
// full scan, and how the layer's side reads one row, so that every driver's
// ratio to its raw client measures the same work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/Query.h"

namespace velkor::bench {

constexpr int kRows = 1000000;
constexpr int kRoundTrips = 10000;
constexpr const char* kTable = "velkor_bench_rows";
constexpr const char* kPointSelectLayer = "select a, b, c, d from velkor_bench_rows where a = :a";
constexpr const char* kScan = "select a, b, c, d from velkor_bench_rows";

// The current row's four values folded into one number, so that no read
// can be optimised away.
inline int64_t ReadLayerRow(const dac::Query& q, std::string& scratch) {
  const int64_t a = q.GetField(0).AsInteger();
  const int64_t b = q.GetField(1).AsLargeInt();
  const double c = q.GetField(2).AsFloat();
  const std::string_view d = q.GetField(3).AsAnsiString(scratch);
  return a + b + static_cast<int64_t>(c) + static_cast<int64_t>(d.size());
}

}  // namespace velkor::bench
