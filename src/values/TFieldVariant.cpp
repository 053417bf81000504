/*
 * Implements the field value as a live view: every getter and setter goes through OnField, which
 * checks the scope shared with the query object and then runs the operation on the data-access
 * field inside Guard, handing Guard the failure value and the query's pending error text. A
 * compile-time table maps each field kind to the data type code reported to the host and to the
 * rule WriteValue uses to store the host's bytes. Text and blob readings are built in FScratch, so
 * a reading stays usable only until the next reading on the same value. GetValue hands out this
 * same object as its IVariant, so reads through it follow the field too.
 */
#include "values/TFieldVariant.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <initializer_list>

#include "util/Boundary.h"
#include "util/Error.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

using dac::FieldType;

// How SetValue stores bytes into a field of a kind.
enum class WriteRule : uint8_t { Null, Text, Integer, Float, Bytes };

// The defaults are what any kind not set below gets: code 10, so it reports as text, and the Null
// rule, so WriteValue clears such a field instead of storing into it.
struct KindRow {
  int8_t Code = 10;  // every kind not listed reads as text
  WriteRule Write = WriteRule::Null;
};

// The table is indexed by kind from 0 through ftSingle; RowOf answers the default row for any kind
// outside that range.
constexpr int kKindCount = dac::ftSingle + 1;

constexpr std::array<KindRow, kKindCount> MakeKindTable() {
  std::array<KindRow, kKindCount> t{};
  // Each lambda sets one column for a list of kinds, so the code and the write rule of a kind are
  // set independently of each other.
  auto code = [&](std::initializer_list<FieldType> kinds, int8_t c) {
    for (FieldType k : kinds) t[k].Code = c;
  };
  auto write = [&](std::initializer_list<FieldType> kinds, WriteRule w) {
    for (FieldType k : kinds) t[k].Write = w;
  };
  // Kinds given a write rule but no code keep code 10: ftWord, for example, takes integer writes
  // yet reports data type 10 (text), and ftCurrency takes float writes and also reports 10.
  code({dac::ftBoolean}, 1);
  code({dac::ftSmallint, dac::ftInteger, dac::ftAutoInc}, 2);
  code({dac::ftLargeint}, 4);
  code({dac::ftFloat}, 6);
  code({dac::ftBlob}, 12);
  code({dac::ftDate}, 14);
  code({dac::ftTime}, 15);
  code({dac::ftDateTime}, 16);
  code({dac::ftMemo}, 17);
  write({dac::ftString, dac::ftWideString, dac::ftGuid}, WriteRule::Text);
  write({dac::ftSmallint, dac::ftInteger, dac::ftWord, dac::ftBoolean, dac::ftAutoInc, dac::ftLargeint,
         dac::ftLongWord, dac::ftShortint, dac::ftByte},
        WriteRule::Integer);
  write({dac::ftFloat, dac::ftCurrency, dac::ftBCD, dac::ftDate, dac::ftTime, dac::ftDateTime, dac::ftTimeStamp,
         dac::ftExtended, dac::ftSingle},
        WriteRule::Float);
  write({dac::ftBytes, dac::ftVarBytes, dac::ftBlob, dac::ftMemo, dac::ftGraphic, dac::ftFmtMemo, dac::ftOraBlob,
         dac::ftOraClob, dac::ftStream},
        WriteRule::Bytes);
  return t;
}

constexpr std::array<KindRow, kKindCount> kKinds = MakeKindTable();

// A negative kind or one past ftSingle gets the default row rather than indexing outside the
// table.
KindRow RowOf(FieldType kind) {
  return kind >= 0 && kind < kKindCount ? kKinds[kind] : KindRow{};
}

int32_t Bool(bool b) { return b ? kTrue : kFalse; }

// Copies through memcpy because the host's buffer need not be aligned for T; the bytes are taken
// in the machine's own order.
template <class T>
T Load(const uint8_t* data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

TFieldVariant::TFieldVariant(dac::Field& AField, std::shared_ptr<TFieldScope> Scope)
    : FField(&AField), FScope(std::move(Scope)) {}

int32_t TFieldVariant::DataTypeCode(FieldType Kind) { return RowOf(Kind).Code; }

template <class Op, class R>
R TFieldVariant::OnField(Op op, R Failed) {
  return Guard(
      [&] {
        // Checked on every call because the query object can clear Valid at any time after this
        // value was handed out; the throw lets Guard answer Failed and keep the message.
        if (!FScope->Valid) throw Error("field value used after its query ran another statement or closed");
        return op(*FField);
      },
      Failed, FScope->Error);
}

// ISQLField.

int32_t TFieldVariant::IsAutoIncrement() {
  // Only the ftAutoInc kind counts; any other kind answers kFalse.
  return OnField([](dac::Field& f) { return Bool(f.DataType() == dac::ftAutoInc); }, kFalse);
}

int32_t TFieldVariant::ReservedFlag2() { return 0; }

int32_t TFieldVariant::IsNull() {
  return OnField([](dac::Field& f) { return Bool(f.IsNull()); }, kFalse);
}

int32_t TFieldVariant::ReservedFlag4() { return 0; }
int32_t TFieldVariant::ReservedFlag5() { return kTrue; }

int32_t TFieldVariant::GetSize() {
  // A string's data size counts its terminating zero; the host wants characters.
  return OnField([](dac::Field& f) { return f.DataSize() - (f.DataType() == dac::ftString ? 1 : 0); }, 0);
}

// The name is wrapped in a new free value of data type 10 through StoreTextValue.
HRESULT TFieldVariant::GetName(IVariant** value) {
  if (!value) return E_FAIL;
  return OnField([&](dac::Field& f) { return StoreTextValue(value, f.FieldName()); }, E_FAIL);
}

int32_t TFieldVariant::GetPrecision() {
  return OnField([](dac::Field& f) { return f.Precision(); }, 0);
}

int32_t TFieldVariant::IsRequired() {
  return OnField([](dac::Field& f) { return f.Required() ? 1 : 0; }, 0);
}

int32_t TFieldVariant::GetDataType() {
  return OnField([](dac::Field& f) { return DataTypeCode(f.DataType()); }, 0);
}

// Skips the scope check: it only adds a reference and answers this object, whose later reads still
// go through OnField.
HRESULT TFieldVariant::GetValue(IVariant** value) {
  if (!value) return E_FAIL;
  AddRef();
  *value = static_cast<IVariant*>(this);
  return S_OK;
}

// IVariant.

HRESULT TFieldVariant::Reserved1(int32_t, int32_t) { return E_NOTIMPL; }
int32_t TFieldVariant::Reserved2(int32_t) { return 0; }
// Ignored: the data type always comes from the field's kind.
int32_t TFieldVariant::SetDataType(int16_t) { return 0; }

void TFieldVariant::Clear() {
  // The 0 result only fits OnField's return type.
  OnField([](dac::Field& f) { f.Clear(); return 0; }, 0);
}

int32_t TFieldVariant::Reserved3() { return kTrue; }
HRESULT TFieldVariant::Reserved4(int32_t) { return E_NOTIMPL; }
HRESULT TFieldVariant::Reserved5(int32_t) { return E_NOTIMPL; }

HRESULT TFieldVariant::SetValue(const void* data, int32_t, int32_t size, int32_t) {
  // The host's type argument is not used; how the bytes are stored depends on the field's kind
  // alone.
  return OnField([&](dac::Field&) { return WriteValue(static_cast<const uint8_t*>(data), size); }, E_FAIL);
}

HRESULT TFieldVariant::WriteValue(const uint8_t* data, int32_t size) {
  // Null data or a size below 1 stores null for every kind.
  if (!data || size < 1) {
    FField->Clear();
    return S_OK;
  }
  WriteRule rule = RowOf(FField->DataType()).Write;
  // A float field given exactly 8 bytes reads them as a double before the integer switch, so 8
  // bytes are never a 64-bit integer there; 4 bytes to an ftFloat field go through SetAsInteger as
  // an int32.
  if (rule == WriteRule::Float && size == 8) {
    FField->SetAsFloat(Load<double>(data));
    return S_OK;
  }
  switch (rule) {
    case WriteRule::Text: {
      auto n = static_cast<size_t>(size);
      // The text ends at the first zero byte within size; size 10 with a zero at offset 3 stores 3
      // bytes.
      const void* zero = std::memchr(data, 0, n);
      if (zero) n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
      FField->SetAsString({reinterpret_cast<const char*>(data), n});
      return S_OK;
    }
    case WriteRule::Integer:
    case WriteRule::Float:
      // Sizes 1, 2 and 4 are read as signed and widened, so byte 0xFF stores -1; any size other
      // than 1, 2, 4 or 8 answers E_FAIL and leaves the field unchanged.
      switch (size) {
        case 1: FField->SetAsInteger(Load<int8_t>(data)); return S_OK;
        case 2: FField->SetAsInteger(Load<int16_t>(data)); return S_OK;
        case 4: FField->SetAsInteger(Load<int32_t>(data)); return S_OK;
        case 8: FField->SetAsLargeInt(Load<int64_t>(data)); return S_OK;
        default: return E_FAIL;
      }
    case WriteRule::Bytes:
      // Stored byte for byte, zero bytes included.
      FField->SetAsBytes({reinterpret_cast<const char*>(data), static_cast<size_t>(size)});
      return S_OK;
    case WriteRule::Null:
      break;
  }
  // Reached only by the Null rule, which clears the field and still answers S_OK.
  FField->Clear();
  return S_OK;
}

HRESULT TFieldVariant::GetBoolean(int32_t* value) {
  if (!value) return E_FAIL;
  return OnField([&](dac::Field& f) { *value = Bool(f.AsBoolean()); return S_OK; }, E_FAIL);
}

HRESULT TFieldVariant::GetBlob(void* buffer, int32_t* size) {
  if (!size) return E_FAIL;
  return OnField(
      [&](dac::Field& f) {
        std::string_view bytes = f.AsBytes(FScratch);
        // A null buffer is a size query; with a buffer, at most *size bytes are copied, *size is
        // left unchanged, and a non-positive *size copies nothing but still answers S_OK.
        if (!buffer) {
          *size = static_cast<int32_t>(bytes.size());
        } else if (*size > 0) {
          std::memcpy(buffer, bytes.data(), std::min(bytes.size(), static_cast<size_t>(*size)));
        }
        return S_OK;
      },
      E_FAIL);
}

HRESULT TFieldVariant::GetText(char* buffer, int32_t* size, int32_t reserved) {
  return GetString(buffer, size, reserved);
}

HRESULT TFieldVariant::GetString(char* buffer, int32_t* size, int32_t) {
  if (!size) return E_FAIL;
  return OnField(
      [&](dac::Field& f) {
        std::string_view text = f.AsAnsiString(FScratch);
        // The reading is cut at its first zero byte, if any.
        text = text.substr(0, text.find('\0'));
        auto length = static_cast<int32_t>(text.size());
        if (!buffer || *size <= 0) {
          // Only a null buffer with *size exactly 0 is an accepted length query; a null buffer
          // with another size, or a buffer with a non-positive size, reports the length and
          // answers E_FAIL.
          bool lengthQuery = !buffer && *size == 0;
          *size = length;
          return lengthQuery ? S_OK : E_FAIL;
        }
        if (length > *size) {
          *size = length;
          return E_FAIL;
        }
        std::memcpy(buffer, text.data(), text.size());
        // The terminating zero goes at buffer[length], so the buffer must hold *size + 1 bytes:
        // *size 5 and the text "hello" writes six bytes.
        buffer[length] = 0;
        *size = length;
        return S_OK;
      },
      E_FAIL);
}

HRESULT TFieldVariant::GetDateTime(double* value) {
  if (!value) return E_FAIL;
  return OnField([&](dac::Field& f) { *value = f.AsDateTime(); return S_OK; }, E_FAIL);
}

// Date and Time both answer the full date-time value of the field.
HRESULT TFieldVariant::GetDate(double* value) { return GetDateTime(value); }
HRESULT TFieldVariant::GetTime(double* value) { return GetDateTime(value); }

HRESULT TFieldVariant::GetFloat(double* value) {
  if (!value) return E_FAIL;
  return OnField([&](dac::Field& f) { *value = f.AsFloat(); return S_OK; }, E_FAIL);
}

HRESULT TFieldVariant::GetInteger(int32_t* value) {
  if (!value) return E_FAIL;
  return OnField([&](dac::Field& f) { *value = f.AsInteger(); return S_OK; }, E_FAIL);
}

HRESULT TFieldVariant::GetInt64(int64_t* value) {
  if (!value) return E_FAIL;
  return OnField([&](dac::Field& f) { *value = f.AsLargeInt(); return S_OK; }, E_FAIL);
}

HRESULT TFieldVariant::Reserved6(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT TFieldVariant::Reserved7(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT TFieldVariant::Reserved8(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT TFieldVariant::Reserved9(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT TFieldVariant::Reserved10(IUnknown*, int32_t) { return E_NOTIMPL; }
HRESULT TFieldVariant::Reserved11(IUnknown*, int32_t) { return E_NOTIMPL; }

}  // namespace velkor
