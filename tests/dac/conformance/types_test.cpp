// Values through typed columns and back: kinds, sizes, native data, nulls,
// conversions that must fail, Cyrillic text, NOT NULL and row-buffer writes.
#include <functional>

#include "DriverUnderTest.h"

namespace velkor::dac::conformance {
namespace {

// Every case below runs once per driver row, as the VELKOR_CONFORMANCE line at the end sets up.
class Types : public DriverTest {};

TEST_P(Types, RoundTripThroughTypedColumns) {
  const ColumnTypes& t = D().types;
  // The length 6 is given so the leading zero byte stays in the string; the value also holds a
  // quote and a backslash, which a blob must carry as plain data.
  const std::string bytes("\0\x01\xFF'\\x", 6);
  // Size is the Size() expected on reading back: 0 for every kind here except the varchar(20)
  // column.
  struct Case {
    std::string type;
    std::function<void(Param&)> set;
    FieldType kind;
    int32_t size;
    const char* text;  // AsString of the value read back
    std::function<void(const Field&)> check;
  };
  const Case cases[] = {
      {t.smallint, [](Param& p) { p.SetAsSmallInt(-32768); }, ftSmallint, 0, "-32768",
       [](const Field& f) {
         // For a smallint, GetData fills a 16-bit integer with the stored value.
         int16_t native;
         f.GetData(&native);
         EXPECT_EQ(native, -32768);
       }},
      {t.integer, [](Param& p) { p.SetAsInteger(2147483647); }, ftInteger, 0, "2147483647",
       [](const Field& f) { EXPECT_EQ(f.AsLargeInt(), 2147483647); }},
      {t.bigint, [](Param& p) { p.SetAsLargeInt(INT64_MIN); }, ftLargeint, 0, "-9223372036854775808",
       [](const Field& f) { EXPECT_THROW(f.AsInteger(), Error); }},
      {t.floating, [](Param& p) { p.SetAsFloat(-0.125); }, ftFloat, 0, "-0,125",
       [](const Field& f) { EXPECT_EQ(f.AsFloat(), -0.125); }},
      {t.varchar20, [](Param& p) { p.SetAsString("abc"); }, ftString, 20, "abc",
       [](const Field& f) { EXPECT_EQ(f.DataSize(), 21); }},
      {t.memo, [](Param& p) { p.SetAsMemo("12"); }, ftMemo, 0, "12",
       [](const Field& f) { EXPECT_EQ(f.AsInteger(), 12); }},
      {t.date, [](Param& p) { p.SetAsDate(45000); }, ftDate, 0, "15.03.2023",
       [](const Field& f) {
         // AsDateTime gives back the day number that was bound, while the native form is that
         // number plus 693594, stored as a 32-bit integer.
         EXPECT_EQ(f.AsDateTime(), 45000);
         int32_t native;
         f.GetData(&native);
         EXPECT_EQ(native, 45000 + 693594);
       }},
      {t.timestamp, [](Param& p) { p.SetAsDateTime(45000.75); }, ftDateTime, 0, "15.03.2023 18:00:00",
       [](const Field& f) {
         // Worked number: 0.75 of a day is 0.75 * 86400000 = 64800000 ms, added to the shifted day
         // count times 86400000 ms per day.
         EXPECT_DOUBLE_EQ(f.AsDateTime(), 45000.75);
         double ms;
         f.GetData(&ms);
         EXPECT_EQ(ms, (45000.0 + 693594) * 86400000.0 + 64800000.0);
       }},
      {t.blob, [&](Param& p) { p.SetAsBlob(bytes); }, ftBlob, 0, nullptr,
       [&](const Field& f) {
         std::string scratch;
         EXPECT_EQ(f.AsBytes(scratch), bytes);
         EXPECT_TRUE(f.IsBlob());
       }},
  };
  auto c = Connect();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    // Drivers without a date-and-time kind skip only the timestamp case; the date case still runs.
    if (k.kind == ftDateTime && !D().can.timestamps) continue;
    // Each case gets a table of its own, since Table appends the count of tables made so far to
    // the name.
    const std::string table = Table(*c, "v " + k.type);
    Query ins;
    ins.SetConnection(c.get());
    ins.SetSQL("insert into " + table + " values (:v)");
    // With ParamCheck left on, setting the SQL creates the parameter "v", so FindParam finds it.
    k.set(*ins.GetParams().FindParam("v"));
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);

    Query q;
    q.SetConnection(c.get());
    q.SetSQL("select v from " + table);
    q.Open();
    const Field& f = q.GetField(0);
    EXPECT_EQ(f.DataType(), k.kind);
    EXPECT_EQ(f.Size(), k.size);
    EXPECT_FALSE(f.IsNull());
    // The blob case gives no text, so only its own check reads the value.
    if (k.text) {
      EXPECT_EQ(f.AsString(), k.text);
    }
    if (k.check) k.check(f);
  }
}

TEST_P(Types, NullsReadAsEmptyAndTypedNullParametersBind) {
  auto c = Connect();
  const ColumnTypes& t = D().types;
  // Without timestamps the date column stands in, so the null checks still cover a date-kind
  // column.
  const std::string& stamp = D().can.timestamps ? t.timestamp : t.date;
  const std::string table = Table(*c, "i " + t.integer + ", d " + stamp + ", s " + t.varchar20 + ", b " + t.blob);
  Query ins;
  ins.SetConnection(c.get());
  // With ParamCheck off, the four "?" markers take the four added parameters in list order.
  ins.ParamCheck = false;
  ins.SetSQL("insert into " + table + " values (?, ?, ?, ?)");
  ins.GetParams().Add().SetAsInteger(1);
  ins.GetParams().Add().SetAsDateTime(1);
  ins.GetParams().Add().SetAsString("x");
  ins.GetParams().Add().SetAsBlob("y");
  // Each parameter first gets a kind from its setter and is then cleared, so it binds as a null
  // that still has a type.
  for (int32_t k = 0; k < 4; ++k) ins.GetParams().Items(k).Clear();
  ins.Execute();

  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select i, d, s, b from " + table);
  q.Open();
  for (int32_t k = 0; k < q.FieldCount(); ++k) {
    const Field& f = q.GetField(k);
    SCOPED_TRACE(f.FieldName());
    // A driver that cannot tell null text from empty text reads the string column back as empty
    // and non-null.
    if (f.DataType() == ftString && !D().can.textNulls) {
      EXPECT_EQ(f.AsString(), "");
      continue;
    }
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsFloat(), 0);
    EXPECT_EQ(f.AsString(), "");
    EXPECT_FALSE(f.AsBoolean());
    // The buffer is pre-filled with 0x55 so the check proves that GetData writes zeros over the
    // whole DataSize of a null field.
    std::string native(static_cast<size_t>(f.DataSize()), '\x55');
    f.GetData(native.data());
    EXPECT_EQ(native, std::string(native.size(), '\0'));
  }
}

TEST_P(Types, ReadingsThatCannotConvertRaise) {
  auto c = Connect();
  const std::string table = Table(*c, "t " + D().types.varchar20 + ", big " + D().types.bigint);
  // 3000000000 is above the 32-bit maximum of 2147483647, so AsInteger must fail on it while
  // AsLargeInt reads it.
  Exec(*c, "insert into " + table + " values ('abc', 3000000000)");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select t, big from " + table);
  q.Open();
  EXPECT_THROW(q.GetField(0).AsInteger(), Error);
  EXPECT_THROW(q.GetField(0).AsFloat(), Error);
  EXPECT_THROW(q.GetField(0).AsBoolean(), Error);
  EXPECT_THROW(q.GetField(0).AsDateTime(), Error);
  EXPECT_THROW(q.GetField(1).AsInteger(), Error);
  EXPECT_EQ(q.GetField(1).AsLargeInt(), 3000000000LL);
  const Error e = ErrorOf([&] { q.GetField(0).AsInteger(); });
  // The conversion error must quote the field's name in single quotes.
  EXPECT_NE(std::string(e.what()).find("'" + q.GetField(0).FieldName() + "'"), std::string::npos) << e.what();
}

// Windows-1251 text reaches the server as the right characters with every
// client charset the driver offers, and comes back as the same bytes; so do
// column names and the server's messages.
TEST_P(Types, CyrillicBothWays) {
  const std::string win1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xE6 \xA8";  // "Привет, ёж Ё"
  for (const std::string& charset : D().charsets) {
    SCOPED_TRACE(charset);
    auto c = Connect(charset);
    // The second column has a non-ASCII quoted name, so column names also pass through the client
    // charset.
    const std::string table = Table(*c, "v " + D().types.varchar20 + ", \"\xD1\xF7\xB8\xF2\" " + D().types.integer);
    Query ins;
    ins.SetConnection(c.get());
    ins.SetSQL("insert into " + table + " values (:v, 1)");
    ins.GetParams().Items(0).SetAsString(win1251);
    ins.Execute();
    Exec(*c, "insert into " + table + " values ('" + win1251 + "', 2)");

    Query q;
    q.SetConnection(c.get());
    // Ordering by the second column puts the row bound through a parameter (1) before the row with
    // the literal (2); both must read back the same.
    q.SetSQL("select v, \"\xD1\xF7\xB8\xF2\" as \"\xC8\xEC\xFF\" from " + table + " order by 2");
    q.Open();
    for (int row = 0; row < 2; ++row, q.Next()) EXPECT_EQ(q.GetField(0).AsString(), win1251);
    EXPECT_NE(q.FindField("\xE8\xEC\xFF"), nullptr);  // found without regard to case
    const Error e = ErrorOf([&] { Scalar(*c, "select * from \"\xED\xE5\xF2\""); });  // "нет"
    EXPECT_NE(std::string(e.what()).find("\xED\xE5\xF2"), std::string::npos) << e.what();
  }
}

TEST_P(Types, RequiredFollowsNotNullColumns) {
  if (!D().can.notNull) GTEST_SKIP() << D().name << " columns keep no NOT NULL";
  auto c = Connect();
  const std::string& i = D().types.integer;
  const std::string key = D().can.keys ? " primary key" : "";
  // Column c is also the key where keys exist; column d is an expression and must never be
  // required.
  const std::string table = Table(*c, "a " + i + " not null, b " + i + ", c " + i + " not null" + key);
  for (bool forwardOnly : {false, true}) {
    SCOPED_TRACE(forwardOnly);
    Query q;
    q.SetConnection(c.get());
    q.SetUniDirectional(forwardOnly);
    q.SetSQL("select a, b, c, a + 1 as d from " + table);
    q.Open();
    EXPECT_TRUE(q.GetField(0).Required());
    EXPECT_FALSE(q.GetField(1).Required());
    EXPECT_TRUE(q.GetField(2).Required());
    EXPECT_FALSE(q.GetField(3).Required());
  }
}

TEST_P(Types, WritesGoToTheCurrentRowBuffer) {
  auto c = Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select i, 'a' as t from (" + D().series(2) + ") s order by i");
  q.Open();
  // The text "41" is converted into the integer column's buffer of the current row; "x" cannot be
  // converted, so setting it raises.
  q.GetField(0).SetAsString("41");
  q.GetField(1).Clear();
  EXPECT_EQ(q.GetField(0).AsInteger(), 41);
  EXPECT_TRUE(q.GetField(1).IsNull());
  EXPECT_THROW(q.GetField(0).SetAsString("x"), Error);
  q.Next();
  EXPECT_EQ(q.GetField(0).AsInteger(), 2);
  EXPECT_EQ(q.GetField(1).AsString(), "a");
  // Coming back with Prior shows that the write stayed in row 1's buffer and did not reach row 2.
  q.Prior();
  EXPECT_EQ(q.GetField(0).AsInteger(), 41);
}

}  // namespace

VELKOR_CONFORMANCE(Types);

}  // namespace velkor::dac::conformance
