/*
 * Tests the TVariant value through its IVariant interface. Each test makes a fresh value with
 * NewValue, stores raw bytes with SetValue under a type code and a byte size, and reads them back
 * through GetString, the numeric getters or GetBlob. Numbers come back as decimal text with a
 * comma separator. The numeric getters parse that same text, while blob bytes are kept apart from
 * the text and survive changes to it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "values/TVariant.h"

namespace velkor {
namespace {

ComPtr<TVariant> NewValue() { return ComPtr<TVariant>(new TVariant); }

// Copies the object bytes of any number in host byte order, so int32_t{-5} gives four bytes and a
// double gives eight.
std::vector<uint8_t> BytesOf(const auto& number) {
  std::vector<uint8_t> bytes(sizeof number);
  std::memcpy(bytes.data(), &number, sizeof number);
  return bytes;
}

// Reads the text in two calls: a null buffer with Size 0 asks only for the length. The buffer then
// gets one byte more than that length and is filled with 0xEE, so a missing terminator fails the
// check on the last byte. Size holds the text length, not the buffer size: for "hello" Size is 5
// and six bytes are written.
std::string TextOf(IVariant& value) {
  int32_t size = 0;
  EXPECT_EQ(value.GetString(nullptr, &size, 0), S_OK);
  if (size == 0) return "";  // a buffer call with Size 0 is refused
  std::string text(static_cast<size_t>(size) + 1, '\xEE');
  EXPECT_EQ(value.GetString(text.data(), &size, 0), S_OK);
  EXPECT_EQ(text.back(), '\0');
  text.pop_back();
  return text;
}

// A new value reports null, type code 0, integer 0 (the 7 is overwritten) and empty text.
TEST(Variant, NewValueIsEmptyWithCodeZero) {
  auto value = NewValue();
  int32_t integer = 7;
  EXPECT_EQ(value->IsNull(), kTrue);
  EXPECT_EQ(value->GetDataType(), 0);
  EXPECT_EQ(value->GetInteger(&integer), S_OK);
  EXPECT_EQ(integer, 0);
  EXPECT_EQ(TextOf(*value.get()), "");
}

// Every SetValue starts on a value holding the text "old", so that a store
// that must leave the text alone shows it.
struct SetCase {
  const char* name;
  std::vector<uint8_t> data;
  // Code passed to SetValue and expected back from GetDataType; the test checks it even when the
  // store fails, so a failed store still records the code.
  int32_t type;
  // Byte count passed to SetValue; zero or negative empties the value whatever the data.
  int32_t size;
  HRESULT status;
  // Text expected afterwards; "old" means the store left the earlier text alone.
  std::string text;
};

class VariantSetValue : public testing::TestWithParam<SetCase> {};

TEST_P(VariantSetValue, StoresTextAndCode) {
  const SetCase& c = GetParam();
  auto value = NewValue();
  ASSERT_EQ(value->SetValue("old", 10, 3, 0), S_OK);
  // An empty data vector is passed as a null pointer, which is how NullDataEmpties reaches the
  // null-data case.
  EXPECT_EQ(value->SetValue(c.data.empty() ? nullptr : c.data.data(), c.type, c.size, 0), c.status);
  EXPECT_EQ(TextOf(*value.get()), c.text);
  EXPECT_EQ(value->GetDataType(), c.type);
}

// Text with a zero byte inside, which cuts the text short after "ab".
const std::vector<uint8_t> kAbZeroXy{'a', 'b', 0, 'x', 'y'};

// Integer codes read the bytes as a signed little-endian number whose width comes from the size,
// not the code: code 2 with 8 bytes still gives the full 64-bit value. Sizes other than 1, 2, 4
// and 8 fail. Float codes need 8 bytes, except that 4 or 2 bytes under 16 or 15 read as integers.
// Text codes, including unknown, zero and negative ones, copy bytes unchanged up to a zero byte or
// the size. Code 12 fills only the blob. The lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariantSetValue,
    testing::Values(
        SetCase{"Int32Negative", BytesOf(int32_t{-5}), 2, 4, S_OK, "-5"},
        SetCase{"Int16AsBoolean", {0x34, 0x12}, 1, 2, S_OK, "4660"},
        SetCase{"Int8IsSigned", {0xFF}, 2, 1, S_OK, "-1"},
        SetCase{"Int16IsSigned", {0x00, 0x80}, 4, 2, S_OK, "-32768"},
        SetCase{"Int32Min", BytesOf(INT32_MIN), 2, 4, S_OK, "-2147483648"},
        SetCase{"Int64Min", BytesOf(INT64_MIN), 4, 8, S_OK, "-9223372036854775808"},
        SetCase{"Int64UnderCode2", BytesOf(int64_t{1} << 40), 2, 8, S_OK, "1099511627776"},
        SetCase{"IntegerOddSizeFails", {1, 2, 3}, 2, 3, E_FAIL, "old"},
        SetCase{"IntegerSize16Fails", std::vector<uint8_t>(16, 1), 4, 16, E_FAIL, "old"},
        SetCase{"Float", BytesOf(2.5), 6, 8, S_OK, "2,5"},
        SetCase{"FloatTenth", BytesOf(0.1), 6, 8, S_OK, "0,1"},
        SetCase{"FloatNegative", BytesOf(-0.125), 6, 8, S_OK, "-0,125"},
        SetCase{"DateTimeFloat", BytesOf(45000.5), 16, 8, S_OK, "45000,5"},
        SetCase{"DateOfFourBytesIsInteger", BytesOf(int32_t{45000}), 16, 4, S_OK, "45000"},
        SetCase{"TimeOfTwoBytesIsInteger", BytesOf(int16_t{-2}), 15, 2, S_OK, "-2"},
        SetCase{"FloatOddSizeFails", {1, 2, 3}, 14, 3, E_FAIL, "old"},
        SetCase{"TextStopsAtZeroByte", kAbZeroXy, 10, 5, S_OK, "ab"},
        SetCase{"TextStopsAtSize", {'a', 'b', 'c', 'd'}, 10, 2, S_OK, "ab"},
        SetCase{"TextCode7", {'x', 'y'}, 7, 2, S_OK, "xy"},
        SetCase{"LongText", {'m', 'e', 'm', 'o'}, 17, 4, S_OK, "memo"},
        SetCase{"UnknownCodeIsText", {'4', '2'}, 99, 2, S_OK, "42"},
        SetCase{"CodeZeroIsText", {'z'}, 0, 1, S_OK, "z"},
        SetCase{"NegativeCodeKept", {'n'}, -3, 1, S_OK, "n"},
        SetCase{"Win1251BytesKept", {0xC0, 0xFF, 0xB8}, 10, 3, S_OK, "\xC0\xFF\xB8"},
        SetCase{"BlobLeavesText", {1, 2, 3, 4, 5, 6}, 12, 6, S_OK, "old"},
        SetCase{"SizeZeroEmpties", {'a'}, 10, 0, S_OK, ""},
        SetCase{"NegativeSizeEmpties", {'a'}, 2, -1, S_OK, ""},
        SetCase{"NullDataEmpties", {}, 2, 4, S_OK, ""}),
    [](const testing::TestParamInfo<SetCase>& info) { return info.param.name; });

// What every numeric getter reads from a text.
struct ReadCase {
  const char* text;
  int32_t integer;
  int64_t int64;
  double real;
  int32_t boolean;
};

// All getters return S_OK and write 0 when the text does not parse. The integer getters accept a
// leading space and a $ hex prefix but not a trailing space. The float getter takes both comma and
// dot, but gives 0 for "$1F". "4294967296" fits only in 64 bits. The boolean follows the 32-bit
// integer being nonzero, so "0" and "4294967296" are both false.
TEST(Variant, GettersParseTheText) {
  const ReadCase cases[] = {
      {"-5", -5, -5, -5.0, kTrue},
      {"$1F", 31, 31, 0.0, kTrue},
      {" 42", 42, 42, 42.0, kTrue},
      {"42 ", 0, 0, 0.0, kFalse},
      {"3,5", 0, 0, 3.5, kFalse},
      {"3.5", 0, 0, 3.5, kFalse},
      {"abc", 0, 0, 0.0, kFalse},
      {"0", 0, 0, 0.0, kFalse},
      {"4294967296", 0, 4294967296, 4294967296.0, kFalse},
      {"", 0, 0, 0.0, kFalse},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = NewValue();
    value->SetValue(c.text, 10, static_cast<int32_t>(std::strlen(c.text)), 0);
    // Outputs start at 7 so a getter that skips writing is caught.
    int32_t integer = 7, boolean = 7;
    int64_t int64 = 7;
    double real = 7, date = 7, time = 7, dateTime = 7;
    EXPECT_EQ(value->GetInteger(&integer), S_OK);
    EXPECT_EQ(value->GetInt64(&int64), S_OK);
    EXPECT_EQ(value->GetFloat(&real), S_OK);
    EXPECT_EQ(value->GetDate(&date), S_OK);
    EXPECT_EQ(value->GetTime(&time), S_OK);
    EXPECT_EQ(value->GetDateTime(&dateTime), S_OK);
    EXPECT_EQ(value->GetBoolean(&boolean), S_OK);
    EXPECT_EQ(integer, c.integer);
    EXPECT_EQ(int64, c.int64);
    EXPECT_DOUBLE_EQ(real, c.real);
    // Date, time and date-time are read the same way as the float.
    EXPECT_EQ(date, real);
    EXPECT_EQ(time, real);
    EXPECT_EQ(dateTime, real);
    EXPECT_EQ(boolean, c.boolean);
  }
}

// A stored double becomes text with 15 significant digits, so 1/3 reads back rounded to
// 0.333333333333333.
TEST(Variant, StoredFloatReadsBackThroughFifteenDigits) {
  auto value = NewValue();
  const double third = 1.0 / 3.0;
  value->SetValue(&third, 6, 8, 0);
  double read = 0;
  value->GetFloat(&read);
  EXPECT_EQ(TextOf(*value.get()), "0,333333333333333");
  EXPECT_DOUBLE_EQ(read, 0.333333333333333);
}

TEST(Variant, GetStringStatusesAndSizes) {
  struct Case {
    const char* name;
    bool withBuffer;
    int32_t size;
    HRESULT status;
    const char* buffer;  // expected buffer content afterwards
  };
  const Case cases[] = {
      {"LengthQuery", false, 0, S_OK, "#######"},
      {"NullBufferWithSize", false, 5, E_FAIL, "#######"},
      {"BufferWithSizeZero", true, 0, E_FAIL, "#######"},
      {"BufferWithNegativeSize", true, -1, E_FAIL, "#######"},
      {"BufferTooSmall", true, 4, S_FALSE, "#######"},
      {"ExactFit", true, 5, S_OK, "hello\0#"},
      {"Larger", true, 6, S_OK, "hello\0#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = NewValue();
    value->SetValue("hello", 10, 5, 0);
    // '#' fill shows exactly which bytes a call wrote.
    char buffer[8] = "#######";
    int32_t size = c.size;
    // A null buffer is allowed only with Size 0. A buffer needs Size at least 1. Size 4 for the
    // five-char "hello" gives S_FALSE and writes nothing, while Size 5 or more writes the text and
    // a terminator. In every case Size comes back as 5.
    EXPECT_EQ(value->GetString(c.withBuffer ? buffer : nullptr, &size, 0), c.status);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(buffer, c.buffer, sizeof buffer), 0);
    size = c.size;
    // GetText answers with the same statuses as GetString.
    EXPECT_EQ(value->GetText(c.withBuffer ? buffer : nullptr, &size, 0), c.status);
  }
}

TEST(Variant, BlobLivesInItsOwnStream) {
  auto value = NewValue();
  int32_t size = 0;
  // With no blob stored yet, even a size query fails.
  EXPECT_EQ(value->GetBlob(nullptr, &size), E_FAIL);

  const uint8_t blob[6] = {0, 1, 2, 0xFE, 0xFF, 0};
  ASSERT_EQ(value->SetValue(blob, 12, 6, 0), S_OK);
  EXPECT_EQ(value->IsNull(), kFalse);
  EXPECT_EQ(value->GetDataType(), 12);
  EXPECT_EQ(value->GetBlob(nullptr, &size), S_OK);
  EXPECT_EQ(size, 6);

  uint8_t read[8];
  std::memset(read, 0xAA, sizeof read);
  // Size smaller than the blob limits the copy.
  size = 3;  // copies only the first 3 bytes; Size stays
  EXPECT_EQ(value->GetBlob(read, &size), S_OK);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(std::memcmp(read, blob, 3), 0);
  EXPECT_EQ(read[3], 0xAA);
  size = 8;  // more than stored: the 6 bytes, the rest untouched
  EXPECT_EQ(value->GetBlob(read, &size), S_OK);
  EXPECT_EQ(std::memcmp(read, blob, 6), 0);
  EXPECT_EQ(read[6], 0xAA);

  // Clear empties the stream but keeps it; a store without data drops it.
  value->Clear();
  EXPECT_EQ(value->IsNull(), kTrue);
  EXPECT_EQ(value->GetBlob(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0);
  // Setting a text with null data after a blob removes the blob, so GetBlob fails again.
  value->SetValue(blob, 12, 6, 0);
  value->SetValue(nullptr, 10, 0, 0);
  EXPECT_EQ(value->GetBlob(nullptr, &size), E_FAIL);
  EXPECT_EQ(value->IsNull(), kTrue);
  EXPECT_EQ(value->GetDataType(), 10);
}

TEST(Variant, ClearAndSetDataType) {
  auto value = NewValue();
  value->SetValue("abc", 10, 3, 0);
  EXPECT_EQ(value->SetDataType(-7), kTrue);
  EXPECT_EQ(value->GetDataType(), -7);
  EXPECT_EQ(TextOf(*value.get()), "abc");
  value->Clear();
  EXPECT_EQ(value->IsNull(), kTrue);
  // Clear sets code 2, unlike a new value, which starts at code 0.
  EXPECT_EQ(value->GetDataType(), 2);
}

TEST(Variant, ReservedOperationsAnswerFixedResults) {
  auto value = NewValue();
  EXPECT_EQ(value->Reserved1(1, 2), E_NOTIMPL);
  EXPECT_EQ(value->Reserved2(5), kTrue);
  EXPECT_EQ(value->Reserved3(), kTrue);
  EXPECT_EQ(value->Reserved4(1), E_NOTIMPL);
  EXPECT_EQ(value->Reserved5(1), E_NOTIMPL);
  IUnknown* ref = value.get();
  // Six reserved members share the signature (IUnknown*, int32-like) and are called through member
  // pointers.
  for (auto op : {&IVariant::Reserved6, &IVariant::Reserved7, &IVariant::Reserved8, &IVariant::Reserved9,
                  &IVariant::Reserved10, &IVariant::Reserved11}) {
    EXPECT_EQ((value.get()->*op)(ref, 1), E_NOTIMPL);
  }
}

TEST(Variant, NullOutArgumentsFailInsteadOfCrashing) {
  auto value = NewValue();
  value->SetValue("1", 10, 1, 0);
  char buffer[4];
  EXPECT_EQ(value->GetString(buffer, nullptr, 0), E_FAIL);
  EXPECT_EQ(value->GetBoolean(nullptr), E_FAIL);
  EXPECT_EQ(value->GetInteger(nullptr), E_FAIL);
  EXPECT_EQ(value->GetInt64(nullptr), E_FAIL);
  EXPECT_EQ(value->GetFloat(nullptr), E_FAIL);
  // A blob is stored first, so the E_FAIL below cannot be the failure for a missing blob.
  value->SetValue("x", 12, 1, 0);
  EXPECT_EQ(value->GetBlob(buffer, nullptr), E_FAIL);
}

TEST(Variant, StoreHelpersMakeNewValues) {
  IVariant* text = nullptr;
  ASSERT_EQ(StoreTextValue(&text, "SqlDb"), S_OK);
  auto textRef = ComPtr<IVariant>::Adopt(text);
  EXPECT_EQ(text->GetDataType(), 10);
  EXPECT_EQ(TextOf(*text), "SqlDb");
  // AddRef returning 2 shows the helper handed over exactly one reference, which Adopt takes
  // without adding another.
  EXPECT_EQ(text->AddRef(), 2u);
  text->Release();

  IVariant* empty = nullptr;
  ASSERT_EQ(StoreTextValue(&empty, ""), S_OK);
  auto emptyRef = ComPtr<IVariant>::Adopt(empty);
  // Empty text counts as null but keeps code 10.
  EXPECT_EQ(empty->IsNull(), kTrue);
  EXPECT_EQ(empty->GetDataType(), 10);

  IVariant* number = nullptr;
  ASSERT_EQ(StoreIntegerValue(&number, -123456), S_OK);
  auto numberRef = ComPtr<IVariant>::Adopt(number);
  int32_t read = 0;
  number->GetInteger(&read);
  EXPECT_EQ(read, -123456);
  EXPECT_EQ(number->GetDataType(), 2);
}

TEST(Variant, QueryInterfaceAnswersValueAndBaseOnly) {
  auto value = NewValue();
  void* out = nullptr;
  ASSERT_EQ(value->QueryInterface(&IID_IVariant, &out), S_OK);
  // Both known interfaces resolve to the object itself and add a reference, released right after.
  EXPECT_EQ(out, static_cast<IVariant*>(value.get()));
  static_cast<IVariant*>(out)->Release();
  ASSERT_EQ(value->QueryInterface(&IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(value.get()));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(value->QueryInterface(&IID_ISQLField, &out), E_NOINTERFACE);
  // An unknown interface also sets the out pointer to null.
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace velkor
