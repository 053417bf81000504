// Binding host values and the module's own values to statement parameters:
// every data type code, failing getters, odd lengths, and the shape of the
// parameter list.
#include <functional>

#include "PgSessionFixture.h"

namespace velkor::testing_pg {
namespace {

// A value implemented by the host: answers as configured.
class HostValue final : public ComObject<IVariant> {
 public:
  // The type code GetDataType reports; SetDataType overwrites it and returns -1.
  int32_t code = 10;
  bool null = false;
  // Returned by every getter after it has written its output, so a failing getter still fills the
  // out value.
  HRESULT getterStatus = S_OK;
  std::string content;           // written by GetString and GetBlob
  int32_t announced = -2;        // length answered to the length query; -2: content's
  int32_t integer = 0;

  HRESULT VELKOR_CALL Reserved1(int32_t, int32_t) override { return E_NOTIMPL; }
  int32_t VELKOR_CALL Reserved2(int32_t) override { return -1; }
  int32_t VELKOR_CALL SetDataType(int16_t c) override { code = c; return -1; }
  void VELKOR_CALL Clear() override {}
  int32_t VELKOR_CALL IsNull() override { return null ? kTrue : kFalse; }
  int32_t VELKOR_CALL Reserved3() override { return -1; }
  int32_t VELKOR_CALL GetDataType() override { return code; }
  HRESULT VELKOR_CALL Reserved4(int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL Reserved5(int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL SetValue(const void*, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL GetBoolean(int32_t* v) override { *v = integer ? kTrue : kFalse; return getterStatus; }
  // With a null buffer it reports only the length; otherwise it copies at most *size bytes of
  // content and leaves *size as it was.
  HRESULT VELKOR_CALL GetBlob(void* buffer, int32_t* size) override {
    if (!buffer) {
      *size = Announced();
      return S_OK;
    }
    std::memcpy(buffer, content.data(), std::min(content.size(), static_cast<size_t>(*size)));
    return getterStatus;
  }
  HRESULT VELKOR_CALL GetText(char* buffer, int32_t* size, int32_t r) override { return GetString(buffer, size, r); }
  // For example, content "ab" with announced 5: the caller passes 5, gets two bytes and a zero at
  // buffer[2].
  HRESULT VELKOR_CALL GetString(char* buffer, int32_t* size, int32_t) override {
    if (!buffer) {
      *size = Announced();
      return S_OK;
    }
    // Writes its content and a zero, within the Size + 1 bytes it was given.
    size_t n = std::min(content.size(), static_cast<size_t>(*size));
    std::memcpy(buffer, content.data(), n);
    buffer[n] = 0;
    return getterStatus;
  }
  HRESULT VELKOR_CALL GetDateTime(double* v) override { *v = integer; return getterStatus; }
  HRESULT VELKOR_CALL GetDate(double* v) override { return GetDateTime(v); }
  HRESULT VELKOR_CALL GetTime(double* v) override { return GetDateTime(v); }
  HRESULT VELKOR_CALL GetFloat(double* v) override { return GetDateTime(v); }
  HRESULT VELKOR_CALL GetInteger(int32_t* v) override { *v = integer; return getterStatus; }
  HRESULT VELKOR_CALL GetInt64(int64_t* v) override { *v = integer; return getterStatus; }
  HRESULT VELKOR_CALL Reserved6(IUnknown*, int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL Reserved7(IUnknown*, int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL Reserved8(IUnknown*, int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL Reserved9(IUnknown*, int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL Reserved10(IUnknown*, int32_t) override { return E_NOTIMPL; }
  HRESULT VELKOR_CALL Reserved11(IUnknown*, int32_t) override { return E_NOTIMPL; }

 private:
  // -2 marks "use the content's length"; any other number, including -1 or INT32_MAX, is reported
  // as it stands.
  int32_t Announced() const { return announced == -2 ? static_cast<int32_t>(content.size()) : announced; }
};

// Builds a HostValue and lets the lambda set its fields before the value is handed out.
ComPtr<HostValue> Host(std::function<void(HostValue&)> setup) {
  ComPtr<HostValue> v(new HostValue);
  setup(*v.get());
  return v;
}

// A value of the module's own class, set from the given bytes, type code and size.
ComPtr<TVariant> Free(const void* data, int32_t code, int32_t size) {
  auto v = NewValue();
  v->SetValue(data, code, size, 0);
  return v;
}

struct BindCase {
  const char* name;
  std::function<ComPtr<IVariant>()> value;
  const char* column;    // of table b that takes the parameter
  const char* expected;  // the column as text on the server, or <null>
};

class BindParam : public PgSession, public ::testing::WithParamInterface<BindCase> {};

// Each case creates table b, prepares a one-parameter insert into its column, binds the value at
// position 0, runs it, and reads the column back as text; the fixture's Scalar gives "<null>" for
// a null column.
TEST_P(BindParam, ReachesTheServerAs) {
  const BindCase& c = GetParam();
  Exec("create table b (i2 int2, i4 int4, i8 int8, f float8, t text, bl bytea, d date, tm time, ts timestamp)");
  ISqlQuery* raw = nullptr;
  ASSERT_EQ(db_->PrepareQuery(("insert into b (" + std::string(c.column) + ") values (?)").c_str(), 0, &raw), S_OK);
  ComPtr<ISqlQuery> q = ComPtr<ISqlQuery>::Adopt(raw);
  // The factory lambda is called once per case, so each run binds an object of its own.
  ComPtr<IVariant> value = c.value();
  ASSERT_EQ(q->SetParam(0, value.get(), 0), S_OK);
  ASSERT_EQ(q->Run(), kTrue) << LastError(q.get());
  EXPECT_EQ(Scalar("select " + std::string(c.column) + "::text from b"), c.expected);
}

const int16_t kBoolTrue = -1;
const int32_t kAnswer = 42;
const int64_t kBig = 5000000000LL;
const double kHalf = 2.5;
const double kDay = 45000.0;          // 15 March 2023
const double kNoon = 0.5;
const double kDayAndSix = 45000.25;   // 15 March 2023, 06:00
const char kCyrillic[] = "\xEF\xF0\xE8\xE2\xE5\xF2";  // "привет" in Windows-1251
const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0xFF};

// Case names become test names. Codes 17, 0, 8, 11 and 99 store null, as do a null data pointer,
// an empty text or blob, and host values whose getter fails or that announce -1 or INT32_MAX;
// codes 3 and 5 turn digit text into integers.
INSTANTIATE_TEST_SUITE_P(
    Codes, BindParam,
    ::testing::Values(
        BindCase{"Boolean1", [] { return ComPtr<IVariant>(Free(&kBoolTrue, 1, 2).get()); }, "i2", "-1"},
        BindCase{"Integer2", [] { return ComPtr<IVariant>(Free(&kAnswer, 2, 4).get()); }, "i4", "42"},
        BindCase{"Integer3", [] { return ComPtr<IVariant>(Free("42", 3, 2).get()); }, "i4", "42"},
        BindCase{"Int64Code4", [] { return ComPtr<IVariant>(Free(&kBig, 4, 8).get()); }, "i8", "5000000000"},
        BindCase{"Int64Code5", [] { return ComPtr<IVariant>(Free("5000000000", 5, 10).get()); }, "i8",
                 "5000000000"},
        BindCase{"Float6", [] { return ComPtr<IVariant>(Free(&kHalf, 6, 8).get()); }, "f", "2.5"},
        BindCase{"Text7", [] { return ComPtr<IVariant>(Free("abc", 7, 3).get()); }, "t", "abc"},
        BindCase{"Text10", [] { return ComPtr<IVariant>(Free(kCyrillic, 10, 6).get()); }, "t", kCyrillic},
        BindCase{"EmptyText10", [] { return ComPtr<IVariant>(Free("", 10, 0).get()); }, "t", "<null>"},
        BindCase{"Blob12", [] { return ComPtr<IVariant>(Free(kBytes, 12, 4).get()); }, "bl", "\\x000102ff"},
        BindCase{"Date14", [] { return ComPtr<IVariant>(Free(&kDay, 14, 8).get()); }, "d", "2023-03-15"},
        BindCase{"Time15", [] { return ComPtr<IVariant>(Free(&kNoon, 15, 8).get()); }, "tm", "12:00:00"},
        BindCase{"DateTime16", [] { return ComPtr<IVariant>(Free(&kDayAndSix, 16, 8).get()); }, "ts",
                 "2023-03-15 06:00:00"},
        BindCase{"LongText17", [] { return ComPtr<IVariant>(Free("abc", 17, 3).get()); }, "t", "<null>"},
        BindCase{"Code0", [] { return ComPtr<IVariant>(Free("5", 0, 1).get()); }, "t", "<null>"},
        BindCase{"Code8", [] { return ComPtr<IVariant>(Free("5", 8, 1).get()); }, "t", "<null>"},
        BindCase{"Code11", [] { return ComPtr<IVariant>(Free("5", 11, 1).get()); }, "t", "<null>"},
        BindCase{"Code99", [] { return ComPtr<IVariant>(Free("5", 99, 1).get()); }, "t", "<null>"},
        BindCase{"NullValue", [] { return ComPtr<IVariant>(Free(nullptr, 2, 0).get()); }, "i4", "<null>"},
        BindCase{"HostInteger", [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.code = 2; v.integer = 9; }).get()); },
                 "i4", "9"},
        BindCase{"HostNull", [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.code = 2; v.null = true; }).get()); },
                 "i4", "<null>"},
        BindCase{"HostGetterFails",
                 [] {
                   // The getter writes 9 and then returns E_FAIL; the written 9 is not used and
                   // the column stays null.
                   return ComPtr<IVariant>(
                       Host([](HostValue& v) { v.code = 2; v.integer = 9; v.getterStatus = E_FAIL; }).get());
                 },
                 "i4", "<null>"},
        BindCase{"HostTextFails",
                 [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.content = "abc"; v.getterStatus = E_FAIL; }).get()); },
                 "t", "<null>"},
        BindCase{"HostNegativeLength",
                 [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.content = "abc"; v.announced = -1; }).get()); },
                 "t", "<null>"},
        BindCase{"HostHugeLength",
                 [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.content = "abc"; v.announced = INT32_MAX; }).get()); },
                 "t", "<null>"},
        BindCase{"HostWritesLessThanAnnounced",
                 [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.content = "ab"; v.announced = 5; }).get()); },
                 "t", "ab"},
        BindCase{"HostEmptyBlob",
                 [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.code = 12; v.content = ""; }).get()); }, "bl",
                 "<null>"},
        BindCase{"HostBlob",
                 [] { return ComPtr<IVariant>(Host([](HostValue& v) { v.code = 12; v.content = "AB"; }).get()); }, "bl",
                 "\\x4142"}),
    [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

using ParamList = PgSession;

// Binding at position 2 on an empty list grows it to three entries; positions 0 and 1 appear
// unnamed and null.
TEST_F(ParamList, PositionsNamesAndRefusals) {
  ISqlQuery* raw = nullptr;
  ASSERT_EQ(db_->CreateQuery(&raw), S_OK);
  ComPtr<ISqlQuery> q = ComPtr<ISqlQuery>::Adopt(raw);
  // The cast reaches the parameter list behind the interface so the test can read Count and Items
  // directly; it requires CreateQuery to return a TSQLQuery.
  dac::Params& params = static_cast<TSQLQuery*>(q.get())->Query().GetParams();

  ASSERT_EQ(q->SetParam(2, NumberValue<int32_t>(3, 2).get(), 0), S_OK);
  ASSERT_EQ(params.Count(), 3);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(params.Items(i).Name(), "");
    EXPECT_TRUE(params.Items(i).IsNull());
  }
  EXPECT_EQ(params.Items(2).AsInteger(), 3);

  // Names match without regard to case: "Key" and then "KEY" add one entry, at index 3, which
  // holds the later value 2.
  ASSERT_EQ(q->SetParamByName("Key", 0, NumberValue<int32_t>(1, 2).get(), 0), S_OK);
  ASSERT_EQ(q->SetParamByName("KEY", 0, NumberValue<int32_t>(2, 2).get(), 0), S_OK);
  ASSERT_EQ(params.Count(), 4);
  EXPECT_EQ(params.Items(3).AsInteger(), 2);

  // A negative position, a position far out of range and a null value all fail and leave the count
  // at 4; the first also leaves an error pending.
  EXPECT_EQ(q->SetParam(-1, NumberValue<int32_t>(1, 2).get(), 0), E_FAIL);
  EXPECT_NE(LastError(q.get()), "");
  EXPECT_EQ(q->SetParam(1000000, NumberValue<int32_t>(1, 2).get(), 0), E_FAIL);
  EXPECT_EQ(q->SetParam(0, nullptr, 0), E_FAIL);
  EXPECT_EQ(q->SetParamByName("x", 0, nullptr, 0), E_FAIL);
  EXPECT_EQ(params.Count(), 4);
}

TEST_F(ParamList, PlaceholdersTakeParametersInListOrder) {
  ISqlQuery* raw = nullptr;
  // Markers are filled by list position, not by name: a (10) was added first, so it fills :b, and
  // b (3) fills :a, giving 10 - 3 = 7.
  ASSERT_EQ(db_->PrepareQuery("select :b::int - :a::int as d", 0, &raw), S_OK);
  ComPtr<ISqlQuery> q = ComPtr<ISqlQuery>::Adopt(raw);
  ASSERT_EQ(q->SetParamByName("a", 0, NumberValue<int32_t>(10, 2).get(), 0), S_OK);
  ASSERT_EQ(q->SetParamByName("b", 0, NumberValue<int32_t>(3, 2).get(), 0), S_OK);
  ASSERT_EQ(q->Run(), kTrue) << LastError(q.get());
  IVariant* v = nullptr;
  ASSERT_EQ(q->GetFieldValueByName("d", 0, &v), S_OK);
  ComPtr<IVariant> d = ComPtr<IVariant>::Adopt(v);
  int32_t result = 0;
  ASSERT_EQ(d->GetInteger(&result), S_OK);
  EXPECT_EQ(result, 7);  // the first parameter (a = 10) fills the first marker
}

}  // namespace
}  // namespace velkor::testing_pg
