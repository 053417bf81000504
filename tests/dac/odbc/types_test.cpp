/*
 * Runs values through ODBC on each data source. Typed parameters go into a temp table and are read
 * back as fields, first as a whole result and then as a stream, with their kind, value and NULL
 * state checked. Further tests cover Windows-1251 Cyrillic in data, names and server messages, and
 * one 16 MiB text value. A PostgreSQL-only test checks that Required follows NOT NULL. Each test
 * opens its own connection and temp tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "OdbcTestEnv.h"

namespace velkor::dac::test {
namespace {

class OdbcTypes : public OdbcTest {
 protected:
  // Both dialects declare the same twelve columns in the same order, so the positional insert
  // below fits either; r is last and NOT NULL, and it orders the rows.
  std::string Table() const {
    return Source().postgres
               ? "create temp table vals (i int4, b int8, f float8, s varchar(20), m text, d date, ts timestamp(3),"
                 " bl bytea, n numeric(12,3), g varchar, c char(5), r int4 not null)"
               : "create temp table vals (i integer, b bigint, f double, s varchar(20), m text, d date,"
                 " ts timestamp, bl blob, n numeric(12,3), g varchar, c char(5), r integer not null)";
  }
};

const std::string kBytes("\0\x01\xFF'\\x", 6);
const std::string kLong(300, 'g');  // beyond the size the drivers give an unsized varchar
// 123 / 86400000 is 123 ms as a fraction of a day (about 1.42e-6), which timestamp(3) can keep;
// the 1e-9 tolerance of the check is far below one millisecond.
constexpr double kStamp = 45000.5 + 123 / 86400000.0;

// Each value goes in through a typed parameter, a row of typed NULLs after
// it, and both come back through fields of the expected kinds, read as a
// whole result and as a stream.
TEST_P(OdbcTypes, ValuesAndNullsOfEveryKindBothWays) {
  auto c = Connect();
  Exec(*c, Table());
  struct Column {
    const char* name;
    std::function<void(Param&)> set;
    FieldType kind;  // ftUnknown: the drivers differ
    std::function<void(const Field&)> check;
  };
  // Entry k is parameter k and column k of vals, for the first eleven columns; r, parameter 11, is
  // set apart because it stays non-NULL in both rows.
  const Column columns[] = {
      {"i", [](Param& p) { p.SetAsInteger(2147483647); }, ftInteger,
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), 2147483647); }},
      {"b", [](Param& p) { p.SetAsLargeInt(INT64_MIN); }, ftLargeint,
       [](const Field& f) { EXPECT_EQ(f.AsLargeInt(), INT64_MIN); }},
      {"f", [](Param& p) { p.SetAsFloat(-0.125); }, ftFloat, [](const Field& f) { EXPECT_EQ(f.AsFloat(), -0.125); }},
      {"s", [](Param& p) { p.SetAsString("abc"); }, ftString,
       [](const Field& f) {
         EXPECT_EQ(f.AsString(), "abc");
         // 20 is the declared varchar(20) width, not the length of "abc".
         EXPECT_EQ(f.Size(), 20);
       }},
      {"m", [](Param& p) { p.SetAsMemo("12"); }, ftMemo, [](const Field& f) { EXPECT_EQ(f.AsInteger(), 12); }},
      {"d", [](Param& p) { p.SetAsDate(45000); }, ftDate, [](const Field& f) { EXPECT_EQ(f.AsDateTime(), 45000); }},
      {"ts", [](Param& p) { p.SetAsDateTime(kStamp); }, ftDateTime,
       [](const Field& f) { EXPECT_NEAR(f.AsDateTime(), kStamp, 1e-9); }},
      {"bl", [](Param& p) { p.SetAsBlob(kBytes); }, ftBlob,
       [](const Field& f) {
         std::string scratch;
         EXPECT_EQ(f.AsBytes(scratch), kBytes);
       }},
      {"n", [](Param& p) { p.SetAsString("-12345.678"); }, ftUnknown,
       [](const Field& f) { EXPECT_DOUBLE_EQ(f.AsFloat(), -12345.678); }},
      {"g", [](Param& p) { p.SetAsString(kLong); }, ftUnknown, [](const Field& f) { EXPECT_EQ(f.AsString(), kLong); }},
      {"c", [](Param& p) { p.SetAsString("ab"); }, ftUnknown, [](const Field& f) { EXPECT_EQ(f.AsString(), "ab"); }},
  };
  Query insert;
  insert.SetConnection(c.get());
  insert.SetSQL("insert into vals values (:i, :b, :f, :s, :m, :d, :ts, :bl, :n, :g, :c, :r)");
  for (size_t k = 0; k < std::size(columns); ++k) columns[k].set(insert.GetParams().Items(static_cast<int32_t>(k)));
  // r = 1 makes this the first row under "order by r".
  insert.GetParams().Items(11).SetAsInteger(1);
  insert.Execute();
  // The parameters are cleared to send NULLs, but r has to be set again because its column is NOT
  // NULL; 2 sorts this row second.
  for (size_t k = 0; k < std::size(columns); ++k) insert.GetParams().Items(static_cast<int32_t>(k)).Clear();
  insert.GetParams().Items(11).SetAsInteger(2);
  insert.Execute();

  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "whole result");
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(stream);
    q.SetSQL("select * from vals order by r");
    q.Open();
    for (const Column& col : columns) {
      SCOPED_TRACE(col.name);
      // The pointer is dereferenced unchecked, so every name in columns must exist in vals.
      const Field& f = *q.FindField(col.name);
      if (col.kind != ftUnknown) {
        EXPECT_EQ(f.DataType(), col.kind);
      }
      EXPECT_FALSE(f.IsNull());
      col.check(f);
    }
    q.Next();
    for (const Column& col : columns) {
      const Field& f = *q.FindField(col.name);
      EXPECT_TRUE(f.IsNull()) << col.name;
      // A NULL field reads as an empty string.
      EXPECT_EQ(f.AsString(), "") << col.name;
    }
    q.Next();
    // Two rows were inserted, so the third step ends the result.
    EXPECT_TRUE(q.Eof());
  }
}

// Cyrillic in data, in a table's and a column's name and in the server's
// messages comes back as the same Windows-1251 text, whatever the data
// source speaks.
TEST_P(OdbcTypes, CyrillicInDataNamesAndMessages) {
  const std::string word = "\xEF\xF0\xE8\xE2\xE5\xF2 \xB8\xA8";  // "привет ёЁ"
  const std::string table = "\xF2\xE0\xE1\xEB";                 // "табл"
  const std::string column = "\xE8\xEC\xFF";                    // "имя"
  auto c = Connect();
  Exec(*c, "create temp table " + table + " (" + column + " varchar(40))");
  Query insert;
  insert.SetConnection(c.get());
  // One row is bound as a parameter and one is written as a literal, so both ways in are checked.
  insert.SetSQL("insert into " + table + " values (:v), ('" + word + "')");
  insert.GetParams().Items(0).SetAsString(word);
  insert.Execute();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select " + column + ", length(" + column + ") from " + table);
  q.Open();
  EXPECT_EQ(q.GetField(0).FieldName(), column);
  for (; !q.Eof(); q.Next()) {
    EXPECT_EQ(q.GetField(0).AsString(), word);
    // The word is 9 bytes in Windows-1251, and length() counts characters, so it is 9 on a UTF-8
    // source too, where the text takes more bytes.
    EXPECT_EQ(q.GetField(1).AsInteger(), 9);
  }
  const Error e = ErrorOf([&] { Exec(*c, "select * from " + table + "x"); });
  // The server's message has to name the missing table as written, converted back to Windows-1251.
  EXPECT_TRUE(Holds(e, table + "x")) << e.what();
}

// 16 MiB of text goes in as one parameter and comes back whole through
// SQLGetData, ending in a character that takes two bytes in UTF-8.
TEST_P(OdbcTypes, SixteenMebibytesOfText) {
  // 16 << 20 is 16,777,216 bytes.
  std::string text(16 << 20, 'x');
  text.back() = '\xFF';  // "я"
  auto c = Connect();
  Exec(*c, "create temp table big (t text)");
  Query insert;
  insert.SetConnection(c.get());
  insert.SetSQL("insert into big values (:t)");
  insert.GetParams().Items(0).SetAsMemo(text);
  insert.Execute();
  for (const bool stream : {false, true}) {
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(stream);
    // The constant after t checks that reading the long column leaves the next field readable.
    q.SetSQL("select t, 5 from big");
    q.Open();
    std::string scratch;
    // The view points into scratch or into the field, so it is only used while scratch is alive.
    const std::string_view back = q.GetField(0).AsAnsiString(scratch);
    EXPECT_EQ(back.size(), text.size());
    // EXPECT_EQ would print both 16 MiB operands on failure, so only the boolean is checked.
    EXPECT_TRUE(back == text);
    EXPECT_EQ(q.GetField(1).AsInteger(), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(DataSources, OdbcTypes, ::testing::ValuesIn(kDataSources), SourceLabel);

// Runs on the Windows-1251 PostgreSQL source only; the table is empty, because the field metadata
// comes from Open alone.
TEST(OdbcPgTypes, RequiredFollowsNotNullColumns) {
  auto c = ConnectOdbc(kDataSources[0]);
  Exec(*c, "create temp table req (a int not null, b int)");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select a, b, a + 1 from req");
  q.Open();
  EXPECT_TRUE(q.GetField(0).Required());
  EXPECT_FALSE(q.GetField(1).Required());
  // a + 1 is an expression, not a column, so it has no NOT NULL constraint behind it.
  EXPECT_FALSE(q.GetField(2).Required());
}

}  // namespace
}  // namespace velkor::dac::test
