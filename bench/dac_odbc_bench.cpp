// The data-access layer's ODBC driver against raw ODBC calls, through the
// same PostgreSQL data source in the same run: round trips of a one-row
// select with one integer parameter (raw: SQLExecute with a bound
// parameter), and one million rows of four columns read value by value
// (raw: SQLFetch into bound columns, row by row and in arrays of 256).
// Ratios (layer / raw) are printed after the table. The data source comes
// from VELKOR_ODBC_PG_DSN (scripts/bench sets it up, and pins the server and
// the benchmark to one core).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BenchRows.h"
#include "RatioReporter.h"
#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/OdbcTestServer.h"
#include "support/PgRawConnection.h"

namespace {

using velkor::dac::Connection;
using velkor::dac::Query;
using namespace velkor::bench;
namespace testsupport = velkor::testsupport;

constexpr SQLULEN kArrayRows = 256;
constexpr const char* kPointSelect = "select a, b, c, d from velkor_bench_rows where a = ?";

bool HaveDataSource(benchmark::State& state) {
  if (std::getenv("VELKOR_ODBC_PG_DSN")) return true;
  state.SkipWithError("VELKOR_ODBC_PG_DSN not set: run scripts/bench");
  return false;
}

SQLCHAR* Chars(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// A raw ODBC connection to the data source, as a plain program opens it.
class RawOdbc {
 public:
  RawOdbc() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const std::string dsn = "DSN=" + testsupport::OdbcEnv("VELKOR_ODBC_PG_DSN") + ";";
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, Chars(dsn.c_str()), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
      std::fprintf(stderr, "cannot connect to %s\n", dsn.c_str());
      std::exit(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  ~RawOdbc() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  SQLHSTMT Statement() const { return stmt_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// One row of the table in bound buffers (row-wise).
struct RawRow {
  SQLINTEGER a;
  SQLLEN aLength;
  SQLBIGINT b;
  SQLLEN bLength;
  double c;
  SQLLEN cLength;
  char d[64];
  SQLLEN dLength;

  int64_t Sum() const { return a + b + static_cast<int64_t>(c) + static_cast<int64_t>(dLength); }
};

void BindRow(SQLHSTMT stmt, RawRow& row) {
  SQLBindCol(stmt, 1, SQL_C_SLONG, &row.a, 0, &row.aLength);
  SQLBindCol(stmt, 2, SQL_C_SBIGINT, &row.b, 0, &row.bLength);
  SQLBindCol(stmt, 3, SQL_C_DOUBLE, &row.c, 0, &row.cLength);
  SQLBindCol(stmt, 4, SQL_C_CHAR, row.d, sizeof row.d, &row.dLength);
}

std::unique_ptr<Connection> LayerConnect() {
  auto c = testsupport::OdbcConnection("VELKOR_ODBC_PG_DSN", "win1251");
  c->Connect();
  return c;
}

// (a) round trips

void RoundTripRaw(benchmark::State& state) {
  if (!HaveDataSource(state)) return;
  RawOdbc raw;
  SQLHSTMT stmt = raw.Statement();
  SQLPrepare(stmt, Chars(kPointSelect), SQL_NTS);
  SQLINTEGER key = 0;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
  RawRow row{};
  BindRow(stmt, row);
  int64_t sum = 0;
  int next = 0;
  for (auto _ : state) {
    key = next++ % kRows + 1;
    SQLExecute(stmt);
    if (SQL_SUCCEEDED(SQLFetch(stmt))) sum += row.Sum();
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  benchmark::DoNotOptimize(sum);
}

void RoundTripLayer(benchmark::State& state) {
  if (!HaveDataSource(state)) return;
  auto c = LayerConnect();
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

// (b) one million rows

void ReadAllRaw(benchmark::State& state) {
  if (!HaveDataSource(state)) return;
  RawOdbc raw;
  SQLHSTMT stmt = raw.Statement();
  RawRow row{};
  BindRow(stmt, row);
  int64_t sum = 0;
  for (auto _ : state) {
    SQLExecDirect(stmt, Chars(kScan), SQL_NTS);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) sum += row.Sum();
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  benchmark::DoNotOptimize(sum);
}

void ReadAllRawArrays(benchmark::State& state) {
  if (!HaveDataSource(state)) return;
  RawOdbc raw;
  SQLHSTMT stmt = raw.Statement();
  std::unique_ptr<RawRow[]> rows(new RawRow[kArrayRows]);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(RawRow)), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kArrayRows), 0);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  BindRow(stmt, rows[0]);
  int64_t sum = 0;
  for (auto _ : state) {
    SQLExecDirect(stmt, Chars(kScan), SQL_NTS);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      for (SQLULEN k = 0; k < fetched; ++k) sum += rows[k].Sum();
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  benchmark::DoNotOptimize(sum);
}

void ReadAllLayer(benchmark::State& state, bool stream) {
  if (!HaveDataSource(state)) return;
  auto c = LayerConnect();
  std::string scratch;
  int64_t sum = 0;
  for (auto _ : state) {
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(stream);
    q.FetchRows = 256;
    q.SetSQL(kScan);
    q.Open();
    for (; !q.Eof(); q.Next()) sum += ReadLayerRow(q, scratch);
  }
  benchmark::DoNotOptimize(sum);
}

void ReadAllLayerWhole(benchmark::State& state) { ReadAllLayer(state, false); }
void StreamLayer(benchmark::State& state) { ReadAllLayer(state, true); }

}  // namespace

BENCHMARK(RoundTripRaw)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTripLayer)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadAllRaw)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAllRawArrays)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAllLayerWhole)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamLayer)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const auto prepare = [] {
    if (std::getenv("VELKOR_PG_HOST")) testsupport::EnsureBenchTable(kTable, kRows, true);
  };
  return velkor::bench::RunWithRatios(argc, argv, prepare, "ratios (layer / raw ODBC; goal <= 1.10):",
                                      {{"RoundTripLayer", "RoundTripRaw"},
                                       {"ReadAllLayerWhole", "ReadAllRaw"},
                                       {"StreamLayer", "ReadAllRaw"},
                                       {"StreamLayer", "ReadAllRawArrays"}});
}
