// Field values: what they report of their column, how they read and write
// the current row, and that they fail cleanly once their result is gone.
#include "PgSessionFixture.h"

namespace velkor::testing_pg {
namespace {

// Fixture that keeps one query open over a one-row table, with a column for each kind the tests
// read; every test starts on that single row.
class FieldValue : public PgSession {
 protected:
  void SetUp() override {
    PgSession::SetUp();
    // The last column's name is a raw byte string, so DescribesItsColumn can check that GetName
    // hands back exactly those bytes.
    Exec("create table v (i2 int2, i4 int4 not null, i8 int8, f float8, b bool, d date, tm time, ts timestamp, "
         "s varchar(10), t text, bl bytea, n numeric(10,2), u uuid, \"\xE8\xEC\xFF\" int4)");
    // Each value has a known reading in the tests: the date, time and timestamp read back as the
    // serials 45000, 0.5 and 45000.25, and bytea '\x0102' holds two bytes.
    Exec("insert into v values (1, 2, 3, 2.5, true, '2023-03-15', '12:00', '2023-03-15 06:00', 'abc', 'long', "
         "'\\x0102', 1.5, '00000000-0000-0000-0000-000000000001', 4)");
    // query_ stays open for the whole test, so Field and Value always read its current row.
    query_ = Exec("select * from v");
    ASSERT_TRUE(query_);
  }

  // Query objects go before their factory.
  void TearDown() override {
    // The query is released first, while its session and factory still exist; the base TearDown
    // then drops the session, closes the factory and drops the schema.
    query_.reset();
    PgSession::TearDown();
  }

  // Goes through the record of the current row to the field at index; the adopted pointer releases
  // the reference GetField handed out.
  ComPtr<ISQLField> Field(int32_t index) {
    ISqlRecord* raw = nullptr;
    EXPECT_EQ(query_->GetRecord(&raw), S_OK);
    ComPtr<ISqlRecord> record = ComPtr<ISqlRecord>::Adopt(raw);
    ISQLField* field = nullptr;
    EXPECT_EQ(record->GetField(index, &field), S_OK);
    return ComPtr<ISQLField>::Adopt(field);
  }

  // Asks the query again on every call, so a second call for the same index gives the test a fresh
  // handle on that field.
  ComPtr<IVariant> Value(int32_t index) {
    IVariant* value = nullptr;
    EXPECT_EQ(query_->GetFieldValue(index, &value), S_OK);
    return ComPtr<IVariant>::Adopt(value);
  }

  ComPtr<ISqlQuery> query_;
};

TEST_F(FieldValue, DescribesItsColumn) {
  // code is the type number that both the field and its value must report; text, where set, is the
  // expected string. Floats and numerics show a comma separator ("2,5", "1,50") and the uuid comes
  // in braces.
  struct Column { int32_t index; int32_t code; const char* text; };
  const Column columns[] = {
      {0, 2, "1"},   {1, 2, "2"},        {2, 4, "3"},   {3, 6, "2,5"}, {4, 1, nullptr}, {5, 14, nullptr},
      {6, 15, nullptr}, {7, 16, nullptr}, {8, 10, "abc"}, {9, 17, "long"}, {10, 12, nullptr}, {11, 10, "1,50"},
      {12, 10, "{00000000-0000-0000-0000-000000000001}"}, {13, 2, "4"},
  };
  for (const Column& c : columns) {
    SCOPED_TRACE(c.index);
    ComPtr<ISQLField> field = Field(c.index);
    EXPECT_EQ(field->GetDataType(), c.code);
    EXPECT_EQ(Value(c.index)->GetDataType(), c.code);
    if (c.text) {
      EXPECT_EQ(TextOf(Value(c.index).get()), c.text);
    }
    // These flag getters are checked on every column, so a change in any of their fixed answers
    // shows up here.
    EXPECT_EQ(field->IsAutoIncrement(), kFalse);
    EXPECT_EQ(field->ReservedFlag2(), 0);
    EXPECT_EQ(field->ReservedFlag4(), 0);
    EXPECT_EQ(field->ReservedFlag5(), kTrue);
  }
  EXPECT_EQ(Field(8)->GetSize(), 10);  // characters, without the terminating zero
  EXPECT_EQ(Field(1)->GetSize(), 4);
  EXPECT_EQ(Field(3)->GetPrecision(), 15);
  EXPECT_EQ(Field(1)->GetPrecision(), 0);
  EXPECT_EQ(Field(1)->IsRequired(), 1);  // not null: 1, not -1
  EXPECT_EQ(Field(0)->IsRequired(), 0);

  // The name also arrives as a value, reporting code 10 like the varchar column.
  IVariant* name = nullptr;
  ASSERT_EQ(Field(13)->GetName(&name), S_OK);
  ComPtr<IVariant> n = ComPtr<IVariant>::Adopt(name);
  EXPECT_EQ(n->GetDataType(), 10);
  EXPECT_EQ(TextOf(name), "\xE8\xEC\xFF");
}

TEST_F(FieldValue, ReadsTheCurrentRow) {
  ComPtr<IVariant> i8 = Value(2);
  int32_t i = 0;
  int64_t l = 0;
  double d = 0;
  EXPECT_EQ(Value(1)->GetInteger(&i), S_OK);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(i8->GetInt64(&l), S_OK);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(Value(3)->GetFloat(&d), S_OK);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(Value(4)->GetBoolean(&i), S_OK);
  EXPECT_EQ(i, kTrue);
  EXPECT_EQ(Value(5)->GetDate(&d), S_OK);
  // '2023-03-15' reads as day 45000; noon is 0.5 of a day, so '2023-03-15 06:00' gives 45000.25.
  EXPECT_EQ(d, 45000.0);
  EXPECT_EQ(Value(6)->GetTime(&d), S_OK);
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(Value(7)->GetDateTime(&d), S_OK);
  EXPECT_EQ(d, 45000.25);

  // A live view: the same object follows the row the query stands on.
  Exec("insert into v (i4, i8) values (9, null)");
  // Reassigning releases the first query. Ordering by i4 puts the original row (i4 = 2, i8 = 3)
  // first and the new one (i4 = 9, i8 null) second.
  query_ = Exec("select i8 from v order by i4");
  ComPtr<IVariant> live = Value(0);
  EXPECT_EQ(live->IsNull(), kFalse);
  // After Next the same live object reports the second row, whose i8 is null.
  ASSERT_EQ(query_->Next(), kTrue);
  EXPECT_EQ(live->IsNull(), kTrue);
}

TEST_F(FieldValue, StringAndBlobBufferStatuses) {
  ComPtr<IVariant> s = Value(8);  // "abc"
  char buffer[8];
  // size is what the caller puts in before the call; sizeAfter is what it holds afterwards, which
  // is 3 for "abc" whatever the outcome. For example "too small" passes 2, gets E_FAIL and finds
  // 3.
  struct Call { const char* name; bool withBuffer; int32_t size; HRESULT status; int32_t sizeAfter; };
  const Call calls[] = {
      {"length query", false, 0, S_OK, 3},
      {"null buffer with a size", false, 5, E_FAIL, 3},
      {"buffer without a size", true, 0, E_FAIL, 3},
      {"too small", true, 2, E_FAIL, 3},
      {"exact", true, 3, S_OK, 3},
      {"roomy", true, 7, S_OK, 3},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    // Filling with 'x' lets the failing cases show that nothing was written.
    std::memset(buffer, 'x', sizeof buffer);
    int32_t size = c.size;
    EXPECT_EQ(s->GetString(c.withBuffer ? buffer : nullptr, &size, 0), c.status);
    EXPECT_EQ(size, c.sizeAfter);
    if (c.status == S_OK && c.withBuffer) {
      EXPECT_STREQ(buffer, "abc");
    }
    if (c.status != S_OK) {
      EXPECT_EQ(buffer[0], 'x');
    }
  }
  int32_t size = 0;
  EXPECT_EQ(s->GetText(nullptr, &size, 0), S_OK);
  EXPECT_EQ(size, 3);

  ComPtr<IVariant> bl = Value(10);
  size = 0;
  // A null buffer asks only for the length, which is 2.
  EXPECT_EQ(bl->GetBlob(nullptr, &size), S_OK);
  EXPECT_EQ(size, 2);
  uint8_t bytes[4] = {9, 9, 9, 9};
  size = 4;
  // With room for four, only the two stored bytes are copied, so bytes[2] keeps its 9, while size
  // keeps the 4 that was passed in.
  EXPECT_EQ(bl->GetBlob(bytes, &size), S_OK);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 9);
}

TEST_F(FieldValue, WritesByTheFieldsKind) {
  const int16_t minusOne = -1;
  const double day = 45001.0;
  const int32_t dayNumber = 45002;
  int32_t i = 0;
  double d = 0;

  ComPtr<IVariant> i4 = Value(1);
  // Two bytes holding -1, sent with code 10, still land as -1 in the int4 field.
  EXPECT_EQ(i4->SetValue(&minusOne, 10, 2, 0), S_OK);  // the field's kind rules, not the code
  EXPECT_EQ(i4->GetInteger(&i), S_OK);
  EXPECT_EQ(i, -1);
  // A write that fails leaves the value as it was: i4 still reads -1.
  EXPECT_EQ(i4->SetValue("abc", 2, 3, 0), E_FAIL);
  EXPECT_EQ(i4->GetInteger(&i), S_OK);
  EXPECT_EQ(i, -1);

  ComPtr<IVariant> date = Value(5);
  // A date field accepts an 8-byte serial (45001.0) or a 4-byte day number (45002), and both read
  // back as whole days.
  EXPECT_EQ(date->SetValue(&day, 14, 8, 0), S_OK);
  EXPECT_EQ(date->GetDateTime(&d), S_OK);
  EXPECT_EQ(d, 45001.0);
  EXPECT_EQ(date->SetValue(&dayNumber, 14, 4, 0), S_OK);
  EXPECT_EQ(date->GetDateTime(&d), S_OK);
  EXPECT_EQ(d, 45002.0);

  ComPtr<IVariant> s = Value(8);
  // The length counts four bytes, but the text stops at the embedded zero and reads back as "xy".
  EXPECT_EQ(s->SetValue("xy\0z", 10, 4, 0), S_OK);
  EXPECT_EQ(TextOf(s.get()), "xy");
  ComPtr<IVariant> t = Value(9);
  EXPECT_EQ(t->SetValue("memo", 10, 4, 0), S_OK);
  EXPECT_EQ(TextOf(t.get()), "memo");

  ComPtr<IVariant> numeric = Value(11);  // a kind without a write rule
  // The write reports success, yet the numeric column is left null.
  EXPECT_EQ(numeric->SetValue(&day, 6, 8, 0), S_OK);
  EXPECT_EQ(numeric->IsNull(), kTrue);

  ComPtr<ISQLField> field = Field(2);
  IVariant* same = nullptr;
  ASSERT_EQ(field->GetValue(&same), S_OK);
  ComPtr<IVariant> value = ComPtr<IVariant>::Adopt(same);
  EXPECT_EQ(field->IsNull(), kFalse);
  // A null data pointer nulls the field; the field and the value taken from it report the same
  // state.
  EXPECT_EQ(value->SetValue(nullptr, 4, 0, 0), S_OK);
  EXPECT_EQ(field->IsNull(), kTrue);
  EXPECT_EQ(value->IsNull(), kTrue);
  // A Clear through one handle is seen by a handle taken afterwards.
  Value(3)->Clear();
  EXPECT_EQ(Value(3)->IsNull(), kTrue);

  EXPECT_EQ(value->SetDataType(12), 0);
  EXPECT_EQ(value->Reserved2(0), 0);
  EXPECT_EQ(value->Reserved3(), kTrue);
  EXPECT_EQ(value->Reserved1(0, 0), E_NOTIMPL);
  EXPECT_EQ(value->Reserved6(nullptr, 0), E_NOTIMPL);
}

TEST_F(FieldValue, FailuresAnswerStatusesWithThePendingError) {
  int32_t i = 0;
  EXPECT_EQ(Value(8)->GetInteger(&i), E_FAIL);  // "abc" is no number
  // The failed conversion leaves an error text on the query, which LastError takes.
  EXPECT_NE(LastError(query_.get()), "");

  ComPtr<IVariant> stale = Value(1);
  ComPtr<ISQLField> staleField = Field(1);
  int32_t done = 0;
  // RunSQL replaces the result, so a value and a field taken before it lose their column: reads
  // fail, GetSize gives 0 and GetName fails.
  ASSERT_EQ(query_->RunSQL("select 1", 0, &done), S_OK);
  EXPECT_EQ(stale->GetInteger(&i), E_FAIL);
  EXPECT_EQ(staleField->GetSize(), 0);
  IVariant* name = nullptr;
  EXPECT_EQ(staleField->GetName(&name), E_FAIL);

  ComPtr<IVariant> orphan = Value(0);
  query_.reset();  // the query object goes, the value stays with the host
  // Once the query is gone every read fails, even with a null out pointer, while IsNull still
  // answers kFalse.
  EXPECT_EQ(orphan->GetInteger(&i), E_FAIL);
  EXPECT_EQ(orphan->IsNull(), kFalse);
  char buffer[4];
  int32_t size = 3;
  EXPECT_EQ(orphan->GetString(buffer, &size, 0), E_FAIL);
  EXPECT_EQ(orphan->GetInteger(nullptr), E_FAIL);
}

}  // namespace
}  // namespace velkor::testing_pg
