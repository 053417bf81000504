/*
 * Round-trip tests of column types on both targets. Each case recreates a one-column table,
 * inserts one value through a typed parameter, and reads it back through a buffered and a
 * forward-only query. The read checks the field kind, sizes, text form and type-specific
 * accessors. Further tests bind nulls to every parameter and check the zero and empty reads.
 * Others move empty and very large blobs, and pass 8-bit Cyrillic through both connection
 * charsets.
 */
#include <gtest/gtest.h>

#include <functional>

#include "IbTestEnv.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class IbTypes : public IbTest {};
VELKOR_IB_TARGETS(IbTypes);

// Every Firebird 3 type as one table: each value goes in through a typed
// parameter and comes back through a field of the expected kind.
TEST_P(IbTypes, RoundTripThroughEveryColumnType) {
  // type is the SQL column type and set binds the value; kind, size and dataSize are the expected
  // field metadata, and check, when set, runs extra assertions.
  struct Case {
    const char* type;
    std::function<void(Param&)> set;
    FieldType kind;
    int32_t size;
    int32_t dataSize;
    const char* text;  // AsString of the value read back
    std::function<void(const Field&)> check;
  };
  // The length 6 is given explicitly because the literal starts with a NUL byte; the quote and
  // backslash check that bound bytes are not treated as SQL text.
  const std::string bytes("\0\x01\xFF'\\x", 6);
  // AsString writes a comma as the decimal separator, and numeric(4,2) rounds -12.345 to -12,35.
  // Exact numerics read as ftFMTBcd with DataSize 34 and Size equal to the declared precision;
  // chars have a DataSize one above their length, and blobs have 0 for both. A bigint at INT64_MIN
  // does not fit AsInteger, which throws. For -1.25 the text shows 06:00:00, the 0.25 fraction
  // taken apart from the sign.
  const Case cases[] = {
      {"smallint", [](Param& p) { p.SetAsSmallInt(-32768); }, ftSmallint, 0, 2, "-32768",
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), -32768); }},
      {"integer", [](Param& p) { p.SetAsInteger(2147483647); }, ftInteger, 0, 4, "2147483647", nullptr},
      {"bigint", [](Param& p) { p.SetAsLargeInt(INT64_MIN); }, ftLargeint, 0, 8, "-9223372036854775808",
       [](const Field& f) { EXPECT_THROW(f.AsInteger(), Error); }},
      {"float", [](Param& p) { p.SetAsFloat(-0.125); }, ftFloat, 0, 8, "-0,125",
       [](const Field& f) { EXPECT_EQ(f.Precision(), 7); }},
      {"double precision", [](Param& p) { p.SetAsFloat(1.1); }, ftFloat, 0, 8, "1,1",
       [](const Field& f) {
         // Exact equality: a double precision column must return the very double that was bound.
         EXPECT_EQ(f.AsFloat(), 1.1);
         EXPECT_EQ(f.Precision(), 15);
       }},
      {"numeric(4,2)", [](Param& p) { p.SetAsFloat(-12.345); }, ftFMTBcd, 4, 34, "-12,35", nullptr},
      {"numeric(9,3)", [](Param& p) { p.SetAsString("-12345.678"); }, ftFMTBcd, 9, 34, "-12345,678",
       [](const Field& f) { EXPECT_DOUBLE_EQ(f.AsFloat(), -12345.678); }},
      {"decimal(18,4)", [](Param& p) { p.SetAsLargeInt(7); }, ftFMTBcd, 18, 34, "7,0000",
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), 7); }},
      {"char(5)", [](Param& p) { p.SetAsString("ab"); }, ftString, 5, 6, "ab", nullptr},
      {"varchar(20)", [](Param& p) { p.SetAsString("abc"); }, ftString, 20, 21, "abc", nullptr},
      {"varchar(20)", [](Param& p) { p.SetAsInteger(12); }, ftString, 20, 21, "12", nullptr},
      {"char(6) character set octets", [&](Param& p) { p.SetAsBlob(bytes); }, ftBytes, 6, 7, nullptr,
       [&](const Field& f) {
         std::string scratch;
         // The comparison covers all 6 bytes, the leading NUL included.
         EXPECT_EQ(f.AsBytes(scratch), bytes);
       }},
      {"blob sub_type text", [](Param& p) { p.SetAsMemo("12"); }, ftMemo, 0, 0, "12",
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), 12); }},
      {"blob", [&](Param& p) { p.SetAsBlob(bytes); }, ftBlob, 0, 0, nullptr,
       [&](const Field& f) {
         std::string scratch;
         EXPECT_EQ(f.AsBytes(scratch), bytes);
         EXPECT_TRUE(f.IsBlob());
       }},
      {"date", [](Param& p) { p.SetAsDate(45000); }, ftDate, 0, 4, "15.03.2023",
       [](const Field& f) {
         int32_t native;
         f.GetData(&native);
         // The native date is the bound day number plus 693594; for example, 45000 reads as
         // 738594.
         EXPECT_EQ(native, 45000 + 693594);
       }},
      {"time", [](Param& p) { p.SetAsTime((43200000.0 + 123) / 86400000.0); }, ftTime, 0, 4, "12:00:00",
       [](const Field& f) {
         // (43200000 + 123) / 86400000 of a day reads natively as 43200123 milliseconds, so the
         // 123 ms survive though the text shows only whole seconds.
         int32_t ms;
         f.GetData(&ms);
         EXPECT_EQ(ms, 43200123);
       }},
      {"timestamp", [](Param& p) { p.SetAsDateTime(45000.75); }, ftDateTime, 0, 8, "15.03.2023 18:00:00",
       [](const Field& f) { EXPECT_DOUBLE_EQ(f.AsDateTime(), 45000.75); }},
      {"timestamp", [](Param& p) { p.SetAsDateTime(-1.25); }, ftDateTime, 0, 8, "29.12.1899 06:00:00",
       [](const Field& f) { EXPECT_DOUBLE_EQ(f.AsDateTime(), -1.25); }},
      {"timestamp", [](Param& p) { p.SetAsString("2023-03-15 18:00:00"); }, ftDateTime, 0, 8, "15.03.2023 18:00:00",
       nullptr},
      {"boolean", [](Param& p) { p.SetAsInteger(1); }, ftBoolean, 0, 2, "True",
       [](const Field& f) { EXPECT_TRUE(f.AsBoolean()); }},
      {"boolean", [](Param& p) { p.SetAsString("false"); }, ftBoolean, 0, 2, "False", nullptr},
  };
  auto c = Connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    // recreate replaces the table each case, so one connection can test every type in turn.
    Exec(*c, std::string("recreate table ib_rt (v ") + k.type + ")");
    Query ins;
    ins.SetConnection(c.get());
    ins.SetSQL("insert into ib_rt values (:v)");
    k.set(*ins.GetParams().FindParam("v"));
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);

    // Each value is read twice, buffered and forward-only, and both paths must report the same
    // metadata and value.
    for (bool forwardOnly : {false, true}) {
      Query q;
      q.SetConnection(c.get());
      q.SetUniDirectional(forwardOnly);
      q.SetSQL("select v from ib_rt");
      q.Open();
      const Field& f = q.GetField(0);
      EXPECT_EQ(f.FieldName(), "V");
      EXPECT_EQ(f.DataType(), k.kind);
      EXPECT_EQ(f.Size(), k.size);
      EXPECT_EQ(f.DataSize(), k.dataSize);
      EXPECT_FALSE(f.IsNull());
      // text is null for the binary cases, whose bytes are checked through AsBytes instead.
      if (k.text) {
        EXPECT_EQ(f.AsString(), k.text);
      }
      if (k.check) k.check(f);
    }
  }
  Exec(*c, "drop table ib_rt");
}

TEST_P(IbTypes, NullsBindAndReadAsEmpty) {
  auto c = Connect();
  Exec(*c, "recreate table ib_nulls (i integer, d timestamp, s varchar(10), b blob, m blob sub_type text, f boolean)");
  Query ins;
  ins.SetConnection(c.get());
  ins.SetSQL("insert into ib_nulls values (:i, :d, :s, :b, :m, :f)");
  ins.GetParams().Items(0).SetAsInteger(1);
  ins.GetParams().Items(1).SetAsDateTime(1);
  ins.GetParams().Items(2).SetAsString("x");
  ins.GetParams().Items(3).SetAsBlob("y");
  // All parameters are cleared after the first four were set, so the insert binds nulls in all six
  // columns, including the two never set.
  for (int32_t k = 0; k < ins.GetParams().Count(); ++k) ins.GetParams().Items(k).Clear();
  ins.Execute();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select * from ib_nulls");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  for (int32_t k = 0; k < q.FieldCount(); ++k) {
    const Field& f = q.GetField(k);
    SCOPED_TRACE(f.FieldName());
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsString(), "");
    // The buffer is prefilled with 0x55, so the check proves GetData writes zeros over all
    // DataSize bytes of a null rather than leaving the buffer untouched.
    std::string native(static_cast<size_t>(f.DataSize()), '\x55');
    f.GetData(native.data());
    EXPECT_EQ(native, std::string(native.size(), '\0'));
  }
  Exec(*c, "drop table ib_nulls");
}

// Blobs of 0 bytes and 64 MiB, binary and text, both ways, with the
// buffered and the forward-only reading.
// Under TSan the engine's blob writes crawl (every copy intercepted); a
// blob of a few mebibytes crosses as many segment boundaries there.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kBigBlob = 4u << 20;
#else
// 64u << 20 is 67108864 bytes.
constexpr size_t kBigBlob = 64u << 20;
#endif

TEST_P(IbTypes, BlobsOfNothingAndOfSixtyFourMebibytes) {
  std::string big(kBigBlob, '\0');
  // (k * 131) >> 7, truncated to char, varies the bytes so a misplaced segment would not compare
  // equal; for example, k = 100 gives 13100 >> 7 = 102.
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>((k * 131) >> 7);
  auto c = Connect();
  Exec(*c, "recreate table ib_blobs (id integer, b blob, m blob sub_type text)");
  Query ins;
  ins.SetConnection(c.get());
  ins.SetSQL("insert into ib_blobs values (:id, :b, :m)");
  ins.GetParams().Items(0).SetAsInteger(1);
  // Row 1 holds empty but not null blobs; the read checks IsNull is false, so empty must not turn
  // into null.
  ins.GetParams().Items(1).SetAsBlob("");
  ins.GetParams().Items(2).SetAsMemo("");
  ins.Execute();
  ins.GetParams().Items(0).SetAsInteger(2);
  ins.GetParams().Items(1).SetAsBlob(big);
  // The text blob is 1 << 20 = 1048576 characters of 'x'.
  ins.GetParams().Items(2).SetAsMemo(std::string(1 << 20, 'x'));
  ins.Execute();
  for (bool forwardOnly : {false, true}) {
    SCOPED_TRACE(forwardOnly);
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(forwardOnly);
    // octet_length is computed by the server, so the stored size is checked apart from the
    // driver's read.
    q.SetSQL("select b, m, octet_length(b) from ib_blobs order by id");
    q.Open();
    std::string scratch;
    EXPECT_FALSE(q.GetField(0).IsNull());
    EXPECT_EQ(q.GetField(0).AsBytes(scratch).size(), 0u);
    EXPECT_EQ(q.GetField(1).AsString(), "");
    q.Next();
    EXPECT_EQ(q.GetField(2).AsLargeInt(), static_cast<int64_t>(big.size()));
    EXPECT_TRUE(q.GetField(0).AsBytes(scratch) == big);
    EXPECT_EQ(q.GetField(1).AsString().size(), 1u << 20);
  }
  Exec(*c, "drop table ib_blobs");
}

// Cyrillic in Windows-1251 reaches a UTF-8 database as the right characters
// with either connection charset and comes back as the same 8-bit text: in
// data, in names and in the server's messages.
TEST_P(IbTypes, CyrillicBothWaysWithEitherCharset) {
  const std::string win1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xE6 \xA8";  // "Привет, ёж Ё"
  // The same text as stored in the UTF-8 database, compared below with the octets cast of v.
  const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD1\x91\xD0\xB6 \xD0\x81";
  for (const char* charset : {"win1251", "UTF8"}) {
    SCOPED_TRACE(charset);
    auto c = Connect(charset);
    Exec(*c, "recreate table ib_cy (v varchar(40), m blob sub_type text)");
    Query ins;
    ins.SetConnection(c.get());
    ins.SetSQL("insert into ib_cy values (:v, :m)");
    ins.GetParams().Items(0).SetAsString(win1251);
    ins.GetParams().Items(1).SetAsMemo(win1251);
    ins.Execute();
    // The second row goes in as literals in the statement text, so both the parameter path and the
    // SQL text path are converted.
    Exec(*c, "insert into ib_cy values ('" + win1251 + "', '" + win1251 + "')");

    Query q;
    q.SetConnection(c.get());
    // v and m must come back as the 8-bit text, raw shows the stored bytes, n counts characters on
    // the server, and the last column has an 8-bit alias.
    q.SetSQL("select v, m, cast(v as varchar(40) character set octets) as raw, char_length(v) as n, v as \"\xC8\xEC\xFF\" from ib_cy");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    for (int row = 0; row < 2; ++row, q.Next()) {
      EXPECT_EQ(q.GetField(0).AsString(), win1251);
      EXPECT_EQ(q.GetField(1).AsString(), win1251);
      std::string scratch;
      EXPECT_EQ(q.GetField(2).AsBytes(scratch), utf8);
      // 12 characters; in the 8-bit form that is also the byte count, while the UTF-8 form is
      // longer.
      EXPECT_EQ(q.GetField(3).AsInteger(), 12);
    }
    EXPECT_NE(q.FindField("\xE8\xEC\xFF"), nullptr);  // names found without regard to case
    try {
      Scalar(*c, "select * from \"\xED\xE5\xF2\"");  // "нет"
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The server's message must carry the 8-bit name as sent, so messages are converted back to
      // the connection charset.
      EXPECT_NE(std::string(e.what()).find("\xED\xE5\xF2"), std::string::npos) << e.what();
    }
    c.reset();
  }
  // The table is dropped on a fresh default connection because the loop released its last one.
  auto c = Connect();
  Exec(*c, "drop table ib_cy");
}

}  // namespace
}  // namespace velkor::dac::test
