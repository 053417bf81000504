/*
 * Tests the SQLite provider through the same Connection and Query classes used for PostgreSQL.
 * Open returns a connected SQLite connection for the given database name. The tests cover declared
 * column types mapped to field kinds, Windows-1251 text in names and values, forward-only
 * streaming in blocks, prepared statement reuse and error details, statements held by open streams
 * while the cache evicts them, and file databases against memory ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/DacStatements.h"
#include "support/TempDir.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::test {
namespace {

std::unique_ptr<Connection> Open(const std::string& database = "") {
  auto c = std::make_unique<Connection>();
  c->ProviderName = "SQLite";
  c->Database = database;
  // Connects before returning, so callers can run statements at once.
  c->Connect();
  return c;
}

using testsupport::Exec;

// Every declared type of one table, written through typed parameters and
// read back as the field kind the declared type names.
TEST(SqliteDriver, DeclaredTypesRoundTripAsFieldKinds) {
  auto c = Open();
  Exec(*c,
       "create table t (i integer not null, s smallint, b bigint, d double precision, f float, r real, "
       "v varchar(20), ch char(5), tx text, dt date, tm time, ts timestamp, bl blob, bo boolean, n numeric(12,2))");
  Query ins;
  ins.SetConnection(c.get());
  ins.SetSQL("insert into t values (:i, :s, :b, :d, :f, :r, :v, :ch, :tx, :dt, :tm, :ts, :bl, :bo, :n)");
  auto& p = ins.GetParams();
  // Parameters are filled by index in marker order, which matches the column order of t.
  p.Items(0).SetAsInteger(-7);
  p.Items(1).SetAsSmallInt(300);
  p.Items(2).SetAsLargeInt(INT64_MIN);
  p.Items(3).SetAsFloat(-0.125);
  p.Items(4).SetAsFloat(2.5);
  p.Items(5).SetAsFloat(1.5);
  // The text parameter is given as Windows-1251 bytes, the same form the field returns.
  p.Items(6).SetAsString(Utf8ToWin1251("Ёлка"));
  p.Items(7).SetAsString("ab");
  p.Items(8).SetAsMemo(std::string(5000, 'm'));
  p.Items(9).SetAsDate(45000);
  // Noon plus 123 ms, as a fraction of a day. The text shows "12:00:00", but AsDateTime must
  // return the exact value.
  p.Items(10).SetAsTime(0.5 + 123.0 / 86400000);
  p.Items(11).SetAsDateTime(45000.25);
  p.Items(12).SetAsBlob(std::string("\0\xFF", 2));
  p.Items(13).SetDataType(ftBoolean);
  p.Items(13).SetAsLargeInt(1);
  p.Items(13).SetDataType(ftBoolean);
  p.Items(14).SetAsString("12.5");
  ins.Execute();
  EXPECT_EQ(ins.RowsAffected(), 1);

  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select * from t");
  q.Open();
  struct Case {
    FieldType kind;
    int32_t size;
    const char* text;
  };
  // Expectations are listed in table column order. Memo and blob skip the text check, and only
  // varchar, char and numeric have a nonzero Size.
  const Case cases[] = {
      {ftInteger, 0, "-7"},         {ftSmallint, 0, "300"},        {ftLargeint, 0, "-9223372036854775808"},
      {ftFloat, 0, "-0,125"},       {ftFloat, 0, "2,5"},           {ftFloat, 0, "1,5"},
      {ftString, 20, "\xA8\xEB\xEA\xE0"}, {ftString, 5, "ab"},     {ftMemo, 0, nullptr},
      {ftDate, 0, "15.03.2023"},    {ftTime, 0, "12:00:00"},       {ftDateTime, 0, "15.03.2023 06:00:00"},
      {ftBlob, 0, nullptr},         {ftBoolean, 0, "True"},        {ftFMTBcd, 12, "12,5"},
  };
  // ASSERT rather than EXPECT, because the loop below indexes cases by field position.
  ASSERT_EQ(q.FieldCount(), static_cast<int32_t>(std::size(cases)));
  for (int32_t k = 0; k < q.FieldCount(); ++k) {
    const Field& f = q.GetField(k);
    SCOPED_TRACE(f.FieldName());
    EXPECT_EQ(f.DataType(), cases[k].kind);
    EXPECT_EQ(f.Size(), cases[k].size);
    if (cases[k].text) {
      EXPECT_EQ(f.AsString(), cases[k].text);
    }
  }
  // The not null on i makes the field Required; s has no constraint.
  EXPECT_TRUE(q.GetField(0).Required());
  EXPECT_FALSE(q.GetField(1).Required());
  EXPECT_EQ(q.GetField(8).AsString(), std::string(5000, 'm'));
  std::string scratch;
  EXPECT_EQ(q.GetField(12).AsBytes(scratch), std::string("\0\xFF", 2));
  EXPECT_DOUBLE_EQ(q.GetField(10).AsDateTime(), 0.5 + 123.0 / 86400000);
  int32_t day;
  // The native date shows the same day offset as the PostgreSQL test: 45000 + 693594.
  q.GetField(9).GetData(&day);
  EXPECT_EQ(day, 45000 + 693594);
}

TEST(SqliteDriver, CyrillicCrossesTheEdgeBothWays) {
  auto c = Open();
  // The word has 30 characters, so length() returning 30 shows that characters were counted, not
  // bytes.
  const std::string word = Utf8ToWin1251("Съешь же ещё этих мягких булок");
  Exec(*c, "create table \"" + Utf8ToWin1251("Таблица") + "\" (\"" + Utf8ToWin1251("Имя") + "\" varchar(40))");
  Query q;
  q.SetConnection(c.get());
  // The table and column were created with quoted names, and the unquoted names here still match
  // them.
  q.SetSQL("insert into " + Utf8ToWin1251("Таблица") + " values (:v), ('" + word + "')");
  q.GetParams().Items(0).SetAsString(word);
  q.Execute();
  q.SetSQL("select upper(" + Utf8ToWin1251("Имя") + ") u, length(" + Utf8ToWin1251("Имя") + ") n from " +
           Utf8ToWin1251("Таблица") + " where " + Utf8ToWin1251("Имя") + " = :v");
  q.GetParams().Items(0).SetAsString(word);
  q.Open();
  // Both rows match: the one inserted through the parameter and the one spliced into the SQL.
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.GetField(1).AsInteger(), 30);
  // The alias n is found by "N", without regard to case.
  EXPECT_EQ(q.FindField("N")->AsInteger(), 30);
}

TEST(SqliteDriver, ForwardOnlyQueriesStreamInBlocks) {
  auto c = Open();
  Exec(*c, "create table n (v integer)");
  Exec(*c, "with recursive s(x) as (select 1 union all select x + 1 from s where x < 10000) insert into n select x from s");
  Query q;
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 100;
  q.SetSQL("select v from n order by v");
  q.Open();
  int64_t sum = 0;
  int rows = 0;
  for (; !q.Eof(); q.Next()) {
    // With FetchRows at 100, no more than 100 rows are ever held at once.
    EXPECT_LE(q.BufferedRows(), 100u);
    sum += q.GetField(0).AsInteger();
    ++rows;
    // The row inserted mid-stream is never seen: exactly 10000 rows arrive, summing to 50005000.
    if (rows == 5000) Exec(*c, "insert into n values (0)");  // another statement while the stream is open
  }
  EXPECT_EQ(rows, 10000);
  EXPECT_EQ(sum, 10000LL * 10001 / 2);
  // A forward-only query cannot go back, so First throws.
  EXPECT_THROW(q.First(), Error);
}

TEST(SqliteDriver, StatementsAreKeptPreparedAndErrorsSayWhatFailed) {
  auto c = Open();
  Exec(*c, "create table k (a integer primary key)");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("insert into k values (:a)");
  for (int k = 0; k < 3; ++k) {
    q.GetParams().Items(0).SetAsInteger(k);
    q.Execute();
  }
  EXPECT_EQ(c->PreparedCount(), 2u);
  try {
    q.Execute();
    ADD_FAILURE();
  } catch (const Error& e) {
    // Repeating key 2 breaks the primary key. The error carries SQLSTATE 23000 and SQLite's own
    // message, and the connection stays usable.
    EXPECT_EQ(e.sqlState(), "23000");
    EXPECT_FALSE(e.connectionLost());
    EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed: k.a"), std::string::npos) << e.what();
  }
  // Two statements in one text are rejected, while one statement followed by a comment runs.
  EXPECT_THROW(Exec(*c, "select 1; select 2"), Error);
  Exec(*c, "select 1; -- a comment");
}

// A kept statement a stream still reads from is not lent to a second
// query of the same SQL, and one pushed out of the cache while a stream
// reads from it lives on until the stream ends.
TEST(SqliteDriver, StatementsInUseAreNeitherLentTwiceNorLostWhenPushedOut) {
  auto c = std::make_unique<Connection>();
  c->ProviderName = "SQLite";
  // A cache of one slot makes every other statement push the series out.
  c->SetOption("StatementCache", "1");
  c->Connect();
  const std::string series = "with recursive s(i) as (select 1 union all select i + 1 from s where i < 50) select i from s";
  Query a, b;
  for (Query* q : {&a, &b}) {
    q->SetConnection(c.get());
    q->SetUniDirectional(true);
    q->FetchRows = 4;
    q->SetSQL(series);
    q->Open();
  }
  // Two streams are open on the same SQL, yet the connection counts one kept statement.
  EXPECT_EQ(c->PreparedCount(), 1u);
  Exec(*c, "create table other (a integer)");  // pushes the series out of the cache
  int64_t sumA = 0, sumB = 0;
  // Both streams advance together until both end. The values 1 to 50 sum to 1275 in each.
  for (; !a.Eof() || !b.Eof(); a.Next(), b.Next()) {
    if (!a.Eof()) sumA += a.GetField(0).AsInteger();
    if (!b.Eof()) sumB += b.GetField(0).AsInteger();
  }
  EXPECT_EQ(sumA, 1275);
  EXPECT_EQ(sumB, 1275);
  // After the streams end, the series is kept again: both reruns get all 50 rows, and the count
  // stays at 1.
  for (int k = 0; k < 2; ++k) {
    Query q;
    q.SetConnection(c.get());
    q.SetSQL(series);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 50);
  }
  EXPECT_EQ(c->PreparedCount(), 1u);
}

TEST(SqliteDriver, FileDatabasesPersistAndMemoryOnesArePrivate) {
  testsupport::TempDir dir;
  const std::string file = dir.File("db.sqlite");
  // Each Open(file) is a new connection discarded after its statement. The later count of 1 shows
  // that the file kept both the table and the row.
  Exec(*Open(file), "create table p (a integer)");
  Exec(*Open(file), "insert into p values (1)");
  Query q;
  auto c = Open(file);
  q.SetConnection(c.get());
  q.SetSQL("select count(*) from p");
  q.Open();
  EXPECT_EQ(q.GetField(0).AsInteger(), 1);
  // Creating p again succeeds on each new connection, so neither database sees the file's table or
  // the other's.
  Exec(*Open(), "create table p (a integer)");
  Exec(*Open(":memory:"), "create table p (a integer)");
}

}  // namespace
}  // namespace velkor::dac::test
