/*
 * Implements the free value, which keeps all content in FStr, with the data type code in its Tag,
 * and blob bytes in FStm, a string made on the first blob store. SetValue decodes the host's bytes
 * by data type code and size into one of the two, and the getters convert FStr through TText's own
 * conversions. StoreTextValue and StoreIntegerValue build a new value, fill it through SetValue
 * and pass it to the caller.
 */
#include "values/TVariant.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velkor {

namespace {

// Reads a little-endian signed integer of Size bytes (1, 2, 4 or 8), as the
// host lays numbers out in memory.
int64_t ReadLittleEndian(const void* Data, int32_t Size) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  uint64_t bits = 0;
  // Builds the value from the highest byte down; then the two shifts spread the top bit of the
  // Size-byte number over the upper bits, so bytes FE FF with Size 2 give bits 0xFFFE, shift 48,
  // result -2.
  for (int32_t i = Size - 1; i >= 0; --i) bits = (bits << 8) | bytes[i];
  const int shift = 64 - 8 * Size;
  return static_cast<int64_t>(bits << shift) >> shift;
}

// The same codes TFieldVariant::DataTypeCode reports: 1 boolean, 2 integer, 4 large integer; and 6
// float, 14 date, 15 time, 16 date-time.
bool IsIntegerCode(int32_t Type) { return Type == 1 || Type == 2 || Type == 4; }
bool IsFloatCode(int32_t Type) { return Type == 6 || Type == 14 || Type == 15 || Type == 16; }

constexpr int32_t kBlobCode = 12;
constexpr int32_t kTextCode = 10;

}  // namespace

// A new value starts empty with data type 0.
TVariant::TVariant() { FStr.SetTag(0); }

HRESULT VELKOR_CALL TVariant::Reserved1(int32_t, int32_t) { return E_NOTIMPL; }
int32_t VELKOR_CALL TVariant::Reserved2(int32_t) { return kTrue; }

int32_t VELKOR_CALL TVariant::SetDataType(int16_t code) {
  // Changes only the tag; the content is not converted.
  FStr.SetTag(code);
  return kTrue;
}

void VELKOR_CALL TVariant::Clear() {
  FStr.Clear();
  // The blob string is emptied but kept, while SetValue with no data frees it.
  if (FStm) FStm->clear();
}

int32_t VELKOR_CALL TVariant::IsNull() {
  // Empty text with no blob bytes counts as null, so a stored empty string reads back as null.
  return FStr.Length() == 0 && (!FStm || FStm->empty()) ? kTrue : kFalse;
}

int32_t VELKOR_CALL TVariant::Reserved3() { return kTrue; }
int32_t VELKOR_CALL TVariant::GetDataType() { return FStr.Tag(); }
HRESULT VELKOR_CALL TVariant::Reserved4(int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TVariant::Reserved5(int32_t) { return E_NOTIMPL; }

HRESULT VELKOR_CALL TVariant::SetValue(const void* data, int32_t type, int32_t size, int32_t) {
  HRESULT status = S_OK;
  if (!data || size < 1) {
    FStr.Clear();
    FStm.reset();
  } else if (IsFloatCode(type) && size == 8) {
    double number;
    std::memcpy(&number, data, sizeof number);
    FStr.Assign(number);
  } else if (IsIntegerCode(type) || IsFloatCode(type)) {
    if (size == 8) {
      FStr.Assign(ReadLittleEndian(data, size));
    } else if (size == 1 || size == 2 || size == 4) {
      // Sizes 1, 2 and 4 are sign-extended to 32 bits; any other size answers E_FAIL without
      // changing the content.
      FStr.Assign(static_cast<int32_t>(ReadLittleEndian(data, size)));
    } else {
      status = E_FAIL;
    }
  } else if (type == kBlobCode) {
    // A blob store touches only FStm; the text content is left as it was.
    if (!FStm) FStm = std::make_unique<std::string>();
    FStm->assign(static_cast<const char*>(data), static_cast<size_t>(size));
  } else {
    // Up to Size bytes or the first zero byte, whichever comes first.
    FStr.Assign(static_cast<const char*>(data), size);
  }
  // The tag takes the given type in every branch, even after E_FAIL or a null store.
  FStr.SetTag(static_cast<int16_t>(type));
  return status;
}

HRESULT VELKOR_CALL TVariant::GetBoolean(int32_t* value) {
  if (!value) return E_FAIL;
  *value = FStr.AsInteger() != 0 ? kTrue : kFalse;
  return S_OK;
}

HRESULT VELKOR_CALL TVariant::GetBlob(void* buffer, int32_t* size) {
  // A value that never held a blob answers E_FAIL.
  if (!FStm || !size) return E_FAIL;
  if (!buffer) {
    *size = static_cast<int32_t>(std::min<size_t>(FStm->size(), std::numeric_limits<int32_t>::max()));
    return S_OK;
  }
  // A negative *size copies nothing, and *size is never updated after a copy.
  const size_t count = std::min(FStm->size(), static_cast<size_t>(std::max(*size, 0)));
  std::memcpy(buffer, FStm->data(), count);
  return S_OK;
}

HRESULT VELKOR_CALL TVariant::GetText(char* buffer, int32_t* size, int32_t reserved) {
  return GetString(buffer, size, reserved);
}

HRESULT VELKOR_CALL TVariant::GetString(char* buffer, int32_t* size, int32_t) {
  if (!size) return E_FAIL;
  const int32_t length = FStr.Length();
  // The same length-query rule as the field value, but text too long for the buffer answers
  // S_FALSE here rather than E_FAIL.
  if (!buffer || *size <= 0) {
    const HRESULT status = !buffer && *size == 0 ? S_OK : E_FAIL;
    *size = length;
    return status;
  }
  if (length > *size) {
    *size = length;
    return S_FALSE;
  }
  std::memcpy(buffer, FStr.CStr(), static_cast<size_t>(length));
  buffer[length] = '\0';
  *size = length;
  return S_OK;
}

// All three date forms read the text as a float.
HRESULT VELKOR_CALL TVariant::GetDateTime(double* value) { return GetFloat(value); }
HRESULT VELKOR_CALL TVariant::GetDate(double* value) { return GetFloat(value); }
HRESULT VELKOR_CALL TVariant::GetTime(double* value) { return GetFloat(value); }

HRESULT VELKOR_CALL TVariant::GetFloat(double* value) {
  if (!value) return E_FAIL;
  *value = FStr.AsFloat();
  return S_OK;
}

HRESULT VELKOR_CALL TVariant::GetInteger(int32_t* value) {
  if (!value) return E_FAIL;
  *value = FStr.AsInteger();
  return S_OK;
}

HRESULT VELKOR_CALL TVariant::GetInt64(int64_t* value) {
  if (!value) return E_FAIL;
  *value = FStr.AsInt64();
  return S_OK;
}

HRESULT VELKOR_CALL TVariant::Reserved6(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TVariant::Reserved7(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TVariant::Reserved8(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TVariant::Reserved9(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TVariant::Reserved10(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT VELKOR_CALL TVariant::Reserved11(IUnknown*, int32_t) { return E_NOTIMPL; }

namespace {

HRESULT StoreValue(IVariant** Value, const void* Data, int32_t Type, int32_t Size) {
  ComPtr<TVariant> value(new TVariant);
  const HRESULT status = value->SetValue(Data, Type, Size, 0);
  *Value = value.detach();
  return status;
}

}  // namespace

HRESULT StoreTextValue(IVariant** Value, std::string_view Text) {
  // Sizes beyond the 32-bit range are clamped; any text stops at its first zero byte in SetValue.
  const auto size = static_cast<int32_t>(std::min<size_t>(Text.size(), std::numeric_limits<int32_t>::max()));
  return StoreValue(Value, Text.data(), kTextCode, size);
}

// Four bytes under code 2 are stored as a 32-bit integer.
HRESULT StoreIntegerValue(IVariant** Value, int32_t Number) { return StoreValue(Value, &Number, 2, sizeof Number); }

}  // namespace velkor
