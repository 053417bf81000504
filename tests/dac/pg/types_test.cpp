/*
 * Round-trips PostgreSQL column types through typed parameters and checks each field's kind, Size,
 * DataSize, text and native value. It also checks that Windows-1251 text reaches databases of
 * either encoding and comes back unchanged. All type cases share one connection. Each case creates
 * the temp table rt, inserts one row, reads it, and drops the table, so no case sees another's
 * row. The expected texts use a comma as the decimal separator and day.month.year dates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PgTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class Types : public PgTest {};

// Each value goes into a column of its type through a typed parameter and
// comes back through a field of the expected kind.
TEST_F(Types, RoundTripThroughTypedColumns) {
  // A null text skips the AsString comparison, and a null check skips the extra assertions for
  // that type.
  struct Case {
    const char* type;
    std::function<void(Param&)> set;
    FieldType kind;
    int32_t size;
    int32_t dataSize;
    const char* text;  // AsString of the value read back
    std::function<void(const Field&)> check;
  };
  // The explicit length of 6 keeps the leading NUL, which a C-string constructor would stop at.
  // The value also holds 0xFF, a quote and a backslash.
  const std::string bytes("\0\x01\xFF'\\x", 6);
  const Case cases[] = {
      {"int2", [](Param& p) { p.SetAsSmallInt(-32768); }, ftSmallint, 0, 2, "-32768",
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), -32768); }},
      {"int4", [](Param& p) { p.SetAsInteger(2147483647); }, ftInteger, 0, 4, "2147483647",
       [](const Field& f) { EXPECT_EQ(f.AsLargeInt(), 2147483647); }},
      {"int8", [](Param& p) { p.SetAsLargeInt(INT64_MIN); }, ftLargeint, 0, 8, "-9223372036854775808",
       [](const Field& f) { EXPECT_THROW(f.AsInteger(), Error); }},
      {"oid", [](Param& p) { p.SetAsString("4000000000"); }, ftLargeint, 0, 8, "4000000000", nullptr},
      {"float8", [](Param& p) { p.SetAsFloat(-0.125); }, ftFloat, 0, 8, "-0,125",
       [](const Field& f) {
         EXPECT_EQ(f.AsFloat(), -0.125);
         // A float8 field reports a precision of 15.
         EXPECT_EQ(f.Precision(), 15);
       }},
      {"float4", [](Param& p) { p.SetAsFloat(1.1); }, ftFloat, 0, 8, "1,1", nullptr},
      {"numeric(12,3)", [](Param& p) { p.SetAsString("-12345.678"); }, ftFMTBcd, 12, 34, "-12345,678",
       [](const Field& f) { EXPECT_DOUBLE_EQ(f.AsFloat(), -12345.678); }},
      {"bool", [](Param& p) { p.SetAsString("true"); }, ftBoolean, 0, 2, "True",
       [](const Field& f) { EXPECT_TRUE(f.AsBoolean()); }},
      {"varchar(20)", [](Param& p) { p.SetAsString("abc"); }, ftString, 20, 21, "abc", nullptr},
      {"char(5)", [](Param& p) { p.SetAsString("ab"); }, ftString, 5, 6, "ab", nullptr},
      {"name", [](Param& p) { p.SetAsString("n"); }, ftString, 63, 64, "n", nullptr},
      {"text", [](Param& p) { p.SetAsMemo("12"); }, ftMemo, 0, 0, "12",
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), 12); }},
      {"jsonb", [](Param& p) { p.SetAsString("{\"a\": 1}"); }, ftMemo, 0, 0, "{\"a\": 1}", nullptr},
      {"int4[]", [](Param& p) { p.SetAsString("{1,2}"); }, ftMemo, 0, 0, "{1,2}", nullptr},
      {"date", [](Param& p) { p.SetAsDate(45000); }, ftDate, 0, 4, "15.03.2023",
       [](const Field& f) {
         EXPECT_EQ(f.AsDateTime(), 45000);
         int32_t native;
         // GetData copies the native value: here a 32-bit day count that differs from AsDateTime's
         // 45000 by the constant 693594.
         f.GetData(&native);
         EXPECT_EQ(native, 45000 + 693594);
       }},
      {"time(3)", [](Param& p) { p.SetAsTime((43200000.0 + 123) / 86400000.0); }, ftTime, 0, 4, "12:00:00",
       [](const Field& f) {
         int32_t ms;
         f.GetData(&ms);
         // 43200000 ms is noon and 123 ms more are kept natively. The text shows only whole
         // seconds, "12:00:00".
         EXPECT_EQ(ms, 43200123);
       }},
      {"timestamp", [](Param& p) { p.SetAsDateTime(45000.75); }, ftDateTime, 0, 8, "15.03.2023 18:00:00",
       [](const Field& f) {
         EXPECT_DOUBLE_EQ(f.AsDateTime(), 45000.75);
         double ms;
         f.GetData(&ms);
         // The 0.75 of a day is 64800000 ms. It is added to the native day count times 86400000 ms
         // per day.
         EXPECT_EQ(ms, (45000.0 + 693594) * 86400000.0 + 64800000.0);
       }},
      // 0.4 ms before midnight rounds to the next day in text and native
      // data alike (neither "15.03.2023 00:00:00"-style halves nor 24:00).
      {"timestamp", [](Param& p) { p.SetAsDateTime(45000 + (86400000 - 0.4) / 86400000); }, ftDateTime, 0, 8,
       "16.03.2023",
       [](const Field& f) {
         double ms;
         f.GetData(&ms);
         // The native value is exactly the next day's midnight, with no leftover fraction of a
         // millisecond.
         EXPECT_EQ(ms, (45001.0 + 693594) * 86400000.0);
       }},
      {"time", [](Param& p) { p.SetAsTime((86400000 - 0.4) / 86400000); }, ftTime, 0, 4, "00:00:00",
       [](const Field& f) {
         // Starting at -1 shows that GetData really wrote the value. 0.4 ms before midnight wraps
         // to 0, not to 86400000.
         int32_t ms = -1;
         f.GetData(&ms);
         EXPECT_EQ(ms, 0);
       }},
      {"timestamp", [](Param& p) { p.SetAsDateTime(-1.25); }, ftDateTime, 0, 8, "29.12.1899 06:00:00",
       [](const Field& f) { EXPECT_DOUBLE_EQ(f.AsDateTime(), -1.25); }},
      {"timestamptz", [](Param& p) { p.SetAsString("2023-03-15 18:00:00+00"); }, ftDateTime, 0, 8, nullptr,
       [](const Field& f) { EXPECT_NEAR(f.AsDateTime(), 45000.75, 1.0); }},
      {"bytea", [&](Param& p) { p.SetAsBlob(bytes); }, ftBlob, 0, 0, nullptr,
       [&](const Field& f) {
         // AsBytes may use scratch as storage. The result must equal all six bytes, including the
         // NUL.
         std::string scratch;
         EXPECT_EQ(f.AsBytes(scratch), bytes);
         EXPECT_TRUE(f.IsBlob());
       }},
      {"uuid", [](Param& p) { p.SetAsString("6f9619ff-8b86-d011-b42d-00c04fc964ff"); }, ftGuid, 38, 39,
       "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", nullptr},
  };
  auto c = Connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    // The table is recreated for each case, so its single column takes that case's type.
    Exec(*c, std::string("create temp table rt (v ") + k.type + ")");
    Query ins;
    ins.SetConnection(c.get());
    ins.SetSQL("insert into rt values (:v)");
    // The parameter was created from the :v marker. The case's setter gives it both its value and
    // its type.
    k.set(*ins.GetParams().FindParam("v"));
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);

    Query q;
    q.SetConnection(c.get());
    q.SetSQL("select v from rt");
    q.Open();
    const Field& f = q.GetField(0);
    EXPECT_EQ(f.DataType(), k.kind);
    // For example, varchar(20) expects Size 20 and DataSize 21, and char(5) expects 5 and 6.
    EXPECT_EQ(f.Size(), k.size);
    EXPECT_EQ(f.DataSize(), k.dataSize);
    EXPECT_FALSE(f.IsNull());
    if (k.text) {
      EXPECT_EQ(f.AsString(), k.text);
    }
    if (k.check) k.check(f);
    q.Close();
    // Dropping rt frees the name for the next case's column type.
    Exec(*c, "drop table rt");
  }
}

// Cyrillic in Windows-1251 reaches a UTF-8 database and a WIN1251 one as
// the right characters with either "Charset", and comes back as the same
// 8-bit text; names and the server's messages too.
TEST_F(Types, CyrillicBothWaysOnEitherDatabaseEncoding) {
  const std::string win1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xE6 \xA8";  // "Привет, ёж Ё"
  const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD1\x91\xD0\xB6 \xD0\x81";
  const std::string win1251Database = testsupport::PgWin1251Database();
  // Four combinations in all: two databases, each with two Charset settings.
  for (const std::string& database : {std::string(), win1251Database}) {
    for (const char* charset : {"win1251", "UTF8"}) {
      SCOPED_TRACE(std::string(charset) + " " + database);
      auto c = Connect(charset, database);
      Exec(*c, "create temp table cy (v varchar(40))");
      Query ins;
      ins.SetConnection(c.get());
      // The same text arrives once as a parameter and once spliced into the SQL, so both paths are
      // checked.
      ins.SetSQL("insert into cy values (:v), ('" + win1251 + "')");
      ins.GetParams().Items(0).SetAsString(win1251);
      ins.Execute();

      Query q;
      q.SetConnection(c.get());
      q.SetSQL("select v, convert_to(v, 'UTF8') as raw, length(v) as n, v as \"\xC8\xEC\xFF\" from cy");
      q.Open();
      // The loop advances with Next after each row. Both rows must give the same 8-bit text, the
      // UTF-8 bytes through convert_to, and a length of 12 characters.
      for (int row = 0; row < 2; ++row, q.Next()) {
        EXPECT_EQ(q.GetField(0).AsString(), win1251);
        std::string scratch;
        EXPECT_EQ(q.GetField(1).AsBytes(scratch), utf8);
        EXPECT_EQ(q.GetField(2).AsInteger(), 12);
      }
      EXPECT_NE(q.FindField("\xE8\xEC\xFF"), nullptr);  // names too, found without regard to case
      try {
        Scalar(*c, "select * from \"\xED\xE5\xF2\"");  // "нет": and the server's messages
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        // The error text must hold the quoted name in the same 8-bit bytes that were sent.
        EXPECT_NE(std::string(e.what()).find("\"\xED\xE5\xF2\""), std::string::npos) << e.what();
      }
    }
  }
}

// A character Windows-1251 lacks reads as "?": it neither fails the read
// nor turns into ASCII punctuation that would change SQL built from it.
TEST_F(Types, CharactersWindows1251LacksReadAsQuestionMarks) {
  struct Case {
    int codePoint;
    const char* name;
  } cases[] = {{0x0127, "h with stroke (low byte: apostrophe)"},
               {0x013B, "L with cedilla (low byte: semicolon)"},
               {0x00E9, "e with acute"},
               {0x4E2D, "CJK ideograph"},
               {0x1F601, "beyond U+FFFF"}};
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  // One query object serves every case; only the parameter changes between opens.
  q.SetSQL("select 'a' || chr(:cp) || '\xC6' as v");  // "Ж" after it
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Closing first makes the next Open run the statement again with the new code point.
    q.Close();
    q.GetParams().Items(0).SetAsInteger(k.codePoint);
    q.Open();
    // Each code point reads as a single "?", and the bytes around it stay intact.
    EXPECT_EQ(q.GetField(0).AsString(), "a?\xC6");
  }
}

}  // namespace
}  // namespace velkor::dac::test
