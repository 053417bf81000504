/*
 * Wraps one dac::Query for the host as a record and record source: navigation, field reads,
 * statement text and running, parameter binding from host values, and pumping of field values into
 * host record buffers. Failures inside calls go through Guard with FError, whose text GetLastError
 * hands out once and then clears. Field values made by NewFieldValue share one TFieldScope, which
 * EndResult invalidates, together with the pump list, whenever the result is closed or rebuilt.
 * Pumping needs AddPumpField for each slot first, then PumpRecord for each row, then GetPumpData
 * for the blob and text bytes that row cached.
 */
#include "session/TSQLQuery.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>

#include "util/Boundary.h"
#include "util/Error.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

// Store copies values into pump slots byte for byte, so the host's little-endian layout holds only
// on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "pump slots and values are little-endian");

// The most parameters one statement may have (the wire protocol counts them
// in 16 bits); SetParam refuses positions beyond, instead of adding billions.
constexpr int32_t kMaxParams = 65535;
// The largest text or blob taken from a host value: the server's limit for
// one value. A larger announced length binds as null, like a failing getter.
constexpr int32_t kMaxValueBytes = 1 << 30;

// How a host value of a data type code becomes a parameter.
enum class BindRule : uint8_t { Null, SmallInt, Integer, LargeInt, Float, String, Blob, Date, Time, DateTime };

// Indexed by the host data type code: codes 2 and 3 bind as Integer, 7 and 10 as String, 12 as
// Blob, and 0, 8, 9, 11 and 13 as null.
constexpr std::array<BindRule, 17> kBindRules = {
    BindRule::Null,     BindRule::SmallInt, BindRule::Integer, BindRule::Integer, BindRule::LargeInt,
    BindRule::LargeInt, BindRule::Float,    BindRule::String,  BindRule::Null,    BindRule::Null,
    BindRule::String,   BindRule::Null,     BindRule::Blob,    BindRule::Null,    BindRule::Date,
    BindRule::Time,     BindRule::DateTime,
};

// Codes below 0, or 17 and above, fall back to Null, so an unknown type binds a null parameter
// instead of indexing past the table.
BindRule RuleOf(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(kBindRules.size()) ? kBindRules[static_cast<size_t>(code)]
                                                                      : BindRule::Null;
}

// Null names become empty, and FindField, FindParam and the messages then take that as an ordinary
// name.
const char* Text(const char* p) { return p ? p : ""; }

std::string Positional(const char* what, int64_t value) { return std::string(what) + " " + std::to_string(value); }

// Reads a host value with one of its numeric getters; false when it fails.
template <class T>
bool Read(IVariant& value, HRESULT (VELKOR_CALL IVariant::*getter)(T*), T& out) {
  return (value.*getter)(&out) == S_OK;
}

template <class T>
void Store(uint8_t* slot, T value) {
  std::memcpy(slot, &value, sizeof value);
}

// The field's native data in its slot. The common numeric kinds are written
// here directly (the layouts are fixed: int16, int32, int64, double), which
// spares the per-row pump a second null test and a clearing of the slot.
void StoreNative(const dac::Field& field, uint8_t* slot) {
  // Smallint values are narrowed to int16, so only two bytes land in the slot.
  switch (field.DataType()) {
    case dac::ftSmallint: return Store(slot, static_cast<int16_t>(field.AsInteger()));
    case dac::ftInteger: case dac::ftAutoInc: return Store(slot, field.AsInteger());
    case dac::ftLargeint: return Store(slot, field.AsLargeInt());
    case dac::ftFloat: return Store(slot, field.AsFloat());
    default: return field.GetData(slot);
  }
}

}  // namespace

ComPtr<TSQLQuery> TSQLQuery::Create(std::unique_ptr<dac::Query> Query) {
  return ComPtr<TSQLQuery>(new TSQLQuery(std::move(Query)));
}

// The query is empty; the preset message is what the host's first GetLastError returns.
ComPtr<TSQLQuery> TSQLQuery::CreateWithError(std::string_view ErrMsg) {
  ComPtr<TSQLQuery> q(new TSQLQuery(std::make_unique<dac::Query>()));
  q->FError.Add(ErrMsg);
  return q;
}

TSQLQuery::TSQLQuery(std::unique_ptr<dac::Query> Query) : FQuery(std::move(Query)) {}

TSQLQuery::~TSQLQuery() {
  // The pump data are plain copies; the field values must stop reading
  // before the query frees its fields.
  EndResult();
}


// An unknown name gives E_FAIL without adding error text; exceptions from Op reach Guard, which is
// given FError.
template <class Op>
HRESULT TSQLQuery::WithNamedField(const char* name, Op op) {
  return Guard(
      [&] {
        dac::Field* field = FindField(name);
        return field ? op(*field) : E_FAIL;
      },
      E_FAIL, &FError);
}

// Field values made earlier still hold the scope, so clearing Valid and Error tells them the
// result is gone, and the reset makes the next value start a new scope. The pump list is emptied
// too, so no field's Tag matches an entry any longer.
void TSQLQuery::EndResult() {
  if (FScope) {
    FScope->Valid = false;
    FScope->Error = nullptr;
    FScope.reset();
  }
  FPumpList.clear();
}

// Made on first use and shared by every field value until the next EndResult.
std::shared_ptr<TFieldScope>& TSQLQuery::Scope() {
  if (!FScope) {
    FScope = std::make_shared<TFieldScope>();
    FScope->Error = &FError;
  }
  return FScope;
}

dac::Field* TSQLQuery::FindField(const char* name) const { return FQuery->FindField(Text(name)); }

// Throws a message that includes the count; index 5 on three fields gives "no field at position 5
// of 3".
dac::Field& TSQLQuery::FieldAt(int32_t index) const {
  if (index < 0 || index >= FQuery->FieldCount())
    throw Error(Positional("no field at position", index) + " of " + std::to_string(FQuery->FieldCount()));
  return FQuery->GetField(index);
}

ComPtr<TFieldVariant> TSQLQuery::NewFieldValue(dac::Field& field) {
  return ComPtr<TFieldVariant>(new TFieldVariant(field, Scope()));
}

// Navigation.

int32_t TSQLQuery::First() {
  return Guard(
      [&] {
        // A closed or empty query answers kFalse without moving.
        if (!FQuery->Active() || FQuery->IsEmpty()) return kFalse;
        FQuery->First();
        return kTrue;
      },
      kFalse, &FError);
}

int32_t TSQLQuery::Last() {
  return Guard([&] { FQuery->Last(); return kTrue; }, kFalse, &FError);
}

// Answers kFalse once Next passes the last row, so a loop of Next calls ends on Eof.
int32_t TSQLQuery::Next() {
  return Guard([&] { FQuery->Next(); return FQuery->Eof() ? kFalse : kTrue; }, kFalse, &FError);
}

int32_t TSQLQuery::Prior() {
  return Guard([&] { FQuery->Prior(); return FQuery->Bof() ? kFalse : kTrue; }, kFalse, &FError);
}

// Index is 0-based and RecNo 1-based, so index 4 asks for RecNo 5. INT32_MAX is refused because
// adding 1 would overflow. On five rows, index 9 sets RecNo 10, the layer stays at 5, and the
// mismatch throws.
int32_t TSQLQuery::MoveTo(int32_t index, int32_t) {
  return Guard(
      [&] {
        // Past the end the layer stays on the last row; the host learns it.
        if (index < 0 || index == INT32_MAX) throw Error(Positional("no row at position", index));
        FQuery->SetRecNo(index + 1);
        if (FQuery->RecNo() != index + 1) throw Error(Positional("no row at position", index));
        return kTrue;
      },
      kFalse, &FError);
}

int32_t TSQLQuery::GetRecordCount() {
  return Guard([&] { return FQuery->RecordCount(); }, 0, &FError);
}

int32_t TSQLQuery::GetRecNo() {
  return Guard([&] { return FQuery->RecNo(); }, 0, &FError);
}

int32_t TSQLQuery::GetActive() { return FQuery->Active() ? kTrue : kFalse; }
int32_t TSQLQuery::GetUniDirectional() { return FQuery->UniDirectional() ? kTrue : kFalse; }
int32_t TSQLQuery::IsUniDirectional() { return GetUniDirectional(); }
int32_t TSQLQuery::IsActive() { return GetActive(); }

// Fields of the current row.

HRESULT TSQLQuery::IsFieldNullByName(const char* name, int32_t, int32_t* isNull) {
  if (!isNull) return E_FAIL;
  return WithNamedField(name, [&](dac::Field& field) {
    *isNull = field.IsNull() ? kTrue : kFalse;
    return S_OK;
  });
}

// An out-of-range index throws in FieldAt and ends at Guard's fallback kFalse, the same answer a
// non-null field gives.
int32_t TSQLQuery::IsFieldNull(int32_t index) {
  return Guard([&] { return FieldAt(index).IsNull() ? kTrue : kFalse; }, kFalse, &FError);
}

// Cleared first, so a name that is not found leaves no stale pointer with the host.
HRESULT TSQLQuery::GetFieldValueByName(const char* name, int32_t, IVariant** value) {
  if (!value) return E_FAIL;
  *value = nullptr;
  return WithNamedField(name, [&](dac::Field& field) {
    *value = NewFieldValue(field).detach();
    return S_OK;
  });
}

HRESULT TSQLQuery::GetFieldValue(int32_t index, IVariant** value) {
  if (!value) return E_FAIL;
  return Guard([&] { *value = NewFieldValue(FieldAt(index)).detach(); return S_OK; }, E_FAIL, &FError);
}

int32_t TSQLQuery::GetFieldCount() { return FQuery->FieldCount(); }

HRESULT TSQLQuery::FieldExists(const char* name, int32_t, int32_t* exists) {
  if (!exists) return E_FAIL;
  *exists = FindField(name) ? kTrue : kFalse;
  return S_OK;
}

// Gives -1 for an unknown name, still with S_OK.
HRESULT TSQLQuery::GetFieldIndex(const char* name, int32_t, int32_t* index) {
  if (!index) return E_FAIL;
  dac::Field* field = FindField(name);
  *index = field ? field->Index() : -1;
  return S_OK;
}

HRESULT TSQLQuery::GetFieldName(int32_t index, intptr_t) {
  return index >= 0 && index < FQuery->FieldCount() ? S_OK : E_FAIL;
}

HRESULT TSQLQuery::RecordReserved5(int32_t, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT TSQLQuery::RecordReserved6(int32_t) { return S_OK; }

HRESULT TSQLQuery::GetFieldByName(const char* name, int32_t, ISQLField** field) {
  if (!field) return E_FAIL;
  return WithNamedField(name, [&](dac::Field& found) {
    *field = NewFieldValue(found).detach();
    return S_OK;
  });
}

// The range is checked before Guard, so a bad index gives E_FAIL without adding error text.
HRESULT TSQLQuery::GetField(int32_t index, ISQLField** field) {
  if (!field || index < 0 || index >= FQuery->FieldCount()) return E_FAIL;
  return Guard([&] { *field = NewFieldValue(FQuery->GetField(index)).detach(); return S_OK; }, E_FAIL, &FError);
}

// The statement.

HRESULT TSQLQuery::GetLastError(IVariant** value) {
  // The host supplies the variant. The text is set with type code 10, and the error is cleared
  // whatever SetValue answers, so each message is reported once.
  if (!value || !*value) return E_FAIL;
  HRESULT status = (*value)->SetValue(FError.CStr(), 10, FError.Length(), 0);
  FError.Clear();
  return status;
}

HRESULT TSQLQuery::QueryReserved15(int32_t) { return E_NOTIMPL; }
HRESULT TSQLQuery::QueryReserved16(int32_t) { return E_NOTIMPL; }
HRESULT TSQLQuery::QueryReserved17(int32_t) { return E_NOTIMPL; }
HRESULT TSQLQuery::QueryReserved21(int32_t, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT TSQLQuery::QueryReserved22(int32_t, int32_t) { return E_NOTIMPL; }

// An active query is closed, with its result ended and its parameters cleared, before the mode
// changes, so the next Run rebuilds both.
void TSQLQuery::SetUniDirectional(int32_t value) {
  bool forwardOnly = value != 0;
  if (forwardOnly == FQuery->UniDirectional()) return;
  Guard(
      [&] {
        if (FQuery->Active()) {
          EndResult();
          FQuery->Close();
          FQuery->GetParams().Clear();
        }
        FQuery->SetUniDirectional(forwardOnly);
        return 0;
      },
      0, &FError);
}

void TSQLQuery::SetText(const char* sql) {
  EndResult();  // setting the text closes the query
  FQuery->SetSQL(sql);
}

void TSQLQuery::RunStatement() {
  // Opening an open query keeps its result; everything else rebuilds it.
  if (!(FQuery->UniDirectional() && FQuery->Active())) EndResult();
  if (FQuery->UniDirectional())
    FQuery->Open();
  else
    FQuery->Execute();
}

// Only replaces the text and closes any result; RunSQL does the same and then runs the statement.
HRESULT TSQLQuery::SetSQL(const char* sql, int32_t, int32_t* done) {
  if (!sql) return E_FAIL;
  return Guard(
      [&] {
        SetText(sql);
        if (done) *done = kTrue;
        return S_OK;
      },
      E_FAIL, &FError);
}

HRESULT TSQLQuery::RunSQL(const char* sql, int32_t, int32_t* done) {
  if (!sql) return E_FAIL;
  return Guard(
      [&] {
        SetText(sql);
        RunStatement();
        if (done) *done = kTrue;
        return S_OK;
      },
      E_FAIL, &FError);
}

int32_t TSQLQuery::Run() {
  return Guard([&] { RunStatement(); return kTrue; }, kFalse, &FError);
}

// Hands out this object under its record interface, adding a reference that the host releases.
HRESULT TSQLQuery::GetRecord(ISqlRecord** record) {
  if (!record) return E_FAIL;
  AddRef();
  *record = static_cast<ISqlRecord*>(this);
  return S_OK;
}

HRESULT TSQLQuery::GetRecordSource(ISqlRecordSource** source) {
  if (!source) return E_FAIL;
  AddRef();
  *source = static_cast<ISqlRecordSource*>(this);
  return S_OK;
}

HRESULT TSQLQuery::CreateVariant(IVariant** value) {
  if (!value) return E_FAIL;
  return Guard([&] { *value = ComPtr<TVariant>(new TVariant()).detach(); return S_OK; }, E_FAIL, &FError);
}

// Parameters.

HRESULT TSQLQuery::SetParamByName(const char* name, int32_t, IVariant* value, int32_t) {
  // A name not yet among the params is added instead of refused.
  return Guard(
      [&] {
        if (!value) throw Error(std::string("no value for parameter ") + Text(name));
        dac::Params& params = FQuery->GetParams();
        dac::Param* param = params.FindParam(Text(name));
        BindParamValue(param ? *param : params.Add(Text(name)), *value);
        return S_OK;
      },
      E_FAIL, &FError);
}

HRESULT TSQLQuery::SetParam(int32_t index, IVariant* value, int32_t) {
  return Guard(
      [&] {
        // Missing positions are filled with unnamed params: index 3 with one param adds three, for
        // a count of four.
        if (index < 0 || index >= kMaxParams) throw Error(Positional("no parameter position", index));
        if (!value) throw Error(Positional("no value for parameter", index));
        dac::Params& params = FQuery->GetParams();
        while (params.Count() <= index) params.Add();
        BindParamValue(params.Items(index), *value);
        return S_OK;
      },
      E_FAIL, &FError);
}

// A null host value clears the parameter without asking for its type.
void TSQLQuery::BindParamValue(dac::Param& param, IVariant& value) {
  if (value.IsNull()) {
    param.Clear();
    return;
  }
  // A getter that fails leaves the parameter null.
  int32_t i = 0;
  int64_t l = 0;
  double d = 0.0;
  switch (RuleOf(value.GetDataType())) {
    case BindRule::SmallInt:
      if (Read(value, &IVariant::GetInteger, i)) return param.SetAsSmallInt(static_cast<int16_t>(i));
      break;
    case BindRule::Integer:
      if (Read(value, &IVariant::GetInteger, i)) return param.SetAsInteger(i);
      break;
    case BindRule::LargeInt:
      if (Read(value, &IVariant::GetInt64, l)) return param.SetAsLargeInt(l);
      break;
    case BindRule::Float:
      if (Read(value, &IVariant::GetFloat, d)) return param.SetAsFloat(d);
      break;
    case BindRule::Date:
      if (Read(value, &IVariant::GetDate, d)) return param.SetAsDate(d);
      break;
    case BindRule::Time:
      if (Read(value, &IVariant::GetTime, d)) return param.SetAsTime(d);
      break;
    case BindRule::DateTime:
      if (Read(value, &IVariant::GetDateTime, d)) return param.SetAsDateTime(d);
      break;
    case BindRule::String:
      return BindString(param, value);
    case BindRule::Blob:
      return BindBlob(param, value);
    case BindRule::Null:
      break;
  }
  // Reached for the Null rule and for any numeric or date getter that failed.
  param.Clear();
}

// Asks for the length with a null buffer, then fetches into a zeroed buffer of length + 1. For
// example, announced length 5 and a value that writes "abc" give a buffer of 6; strnlen gives 3
// and the param gets "abc". A failure, or a length outside 0..kMaxValueBytes, leaves the param
// cleared.
void TSQLQuery::BindString(dac::Param& param, IVariant& value) {
  param.Clear();
  int32_t length = 0;
  if (value.GetString(nullptr, &length, 0) != S_OK || length < 0 || length > kMaxValueBytes) return;
  // Room for the terminating zero; zero-filled so that a value writing less
  // than it announced still ends inside the buffer.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // The type is set before the fetch, so a failing second GetString leaves a string-typed param
  // with no value.
  param.SetDataType(dac::ftString);
  int32_t size = length;
  if (value.GetString(text.data(), &size, 0) != S_OK) return;
  text.resize(strnlen(text.data(), static_cast<size_t>(length)));
  param.SetAsString(text);
}

void TSQLQuery::BindBlob(dac::Param& param, IVariant& value) {
  param.Clear();
  int32_t length = 0;
  // A length below 1 also leaves the param null, so an empty blob binds as null.
  if (value.GetBlob(nullptr, &length) != S_OK || length < 1 || length > kMaxValueBytes) return;
  std::string bytes(static_cast<size_t>(length), '\0');
  param.SetDataType(dac::ftBlob);
  int32_t size = length;
  if (value.GetBlob(bytes.data(), &size) != S_OK) return;
  param.SetAsBlob(bytes);
}

// Pumping.

TPumpKind TSQLQuery::PumpKind(const dac::Field& field, bool indirect) const {
  // Indirect slots hold a four-byte length: blobs and text cache their bytes for GetPumpData, and
  // other kinds only report DataSize. Direct slots hold the value itself, with date-times stored
  // as a double.
  if (indirect) {
    if (field.IsBlob()) return kPumpBlob;
    if (field.DataType() == dac::ftString || field.DataType() == dac::ftWideString) return kPumpText;
    return kPumpSize;
  }
  return field.DataType() == dac::ftDateTime ? kPumpDateTime : kPumpNative;
}

// Bytes needed: DataSize for native, 8 for the double date-time, and 4 for the length of indirect
// kinds. The presence byte sits at Offset + Size, so offset 16 with size 8 puts it at byte 24, and
// Offset + Size must stay below INT32_MAX.
int32_t TSQLQuery::AddPumpField(int32_t fieldIndex, int32_t offset, int32_t size, int32_t indirect) {
  return Guard(
      [&] {
        dac::Field& field = FieldAt(fieldIndex);
        const TPumpKind kind = PumpKind(field, indirect != 0);
        // A slot must take what is written into it, and its presence byte
        // must lie inside the addressable record.
        int32_t needed = kind == kPumpNative ? field.DataSize() : kind == kPumpDateTime ? 8 : 4;
        if (offset < 0 || size < needed || int64_t{offset} + size >= INT32_MAX)
          throw Error("pump slot of field " + field.FieldName() + " at offset " + std::to_string(offset) +
                      " with " + std::to_string(size) + " bytes cannot take its " + std::to_string(needed) +
                      " bytes");
        FPumpList.push_back(TPumpInfo{&field, offset, size, kind, {}});
        // Tag is the entry's position in the list, which GetPumpData uses to find the entry
        // without a search.
        field.Tag = static_cast<int32_t>(FPumpList.size()) - 1;
        return kTrue;
      },
      kFalse, &FError);
}

void TSQLQuery::PumpField(TPumpInfo& info, uint8_t* record) {
  const dac::Field& field = *info.Field;
  // A null field writes nothing: the slot and presence byte keep whatever the host left there, and
  // the cached bytes are emptied.
  if (field.IsNull()) {
    info.Data.clear();
    return;
  }
  uint8_t* slot = record + info.Offset;
  uint8_t* present = slot + info.Size;
  int32_t length;
  switch (info.Index) {
    case kPumpNative:
      StoreNative(field, slot);
      *present = 1;
      return;
    case kPumpDateTime: {
      double value = 0.0;
      try {
        value = field.AsDateTime();
      } catch (const Error&) {
        // An unreadable date-time pumps as 0.0.
      }
      Store(slot, value);
      *present = 1;
      return;
    }
    case kPumpBlob:
      info.Data.assign(field.AsBytes(FScratch));
      length = static_cast<int32_t>(info.Data.size());
      break;
    case kPumpText:
      info.Data.assign(field.AsAnsiString(FScratch));
      // Capped at DataSize - 1: with DataSize 21, a 30-byte text reports 20; DataSize 0 gives
      // max(-1, 0) = 0.
      length = std::min(static_cast<int32_t>(info.Data.size()), std::max(field.DataSize() - 1, 0));
      break;
    // kPumpSize reports the field's DataSize and caches nothing.
    default:
      length = field.DataSize();
      break;
  }
  Store(slot, length);
  // A zero length leaves the presence byte untouched, so an empty blob or text reads as absent
  // when the host had cleared that byte.
  if (length > 0) *present = 1;
}

// Runs once per row after the fields are registered, filling slots in registration order.
HRESULT TSQLQuery::PumpRecord(void* buffer, int32_t) {
  return Guard(
      [&] {
        if (!buffer) throw Error("no record buffer to pump into");
        auto* record = static_cast<uint8_t*>(buffer);
        for (TPumpInfo& info : FPumpList) PumpField(info, record);
        return S_OK;
      },
      E_FAIL, &FError);
}

HRESULT TSQLQuery::SourceReserved3(int32_t, int32_t) { return E_NOTIMPL; }

HRESULT TSQLQuery::GetPumpData(void* dest, int32_t fieldIndex, int32_t count, int32_t) {
  return Guard(
      [&] {
        dac::Field& field = FieldAt(fieldIndex);
        auto position = static_cast<size_t>(field.Tag);
        // Tag is checked against both the list and the field pointer, so a Tag from before
        // EndResult cleared the list, or a field never registered, is refused.
        if (field.Tag < 0 || position >= FPumpList.size() || FPumpList[position].Field != &field)
          throw Error("field " + field.FieldName() + " is not registered for pumping");
        const TPumpInfo& info = FPumpList[position];
        // Only blob and text entries cache bytes; other kinds answer E_FAIL.
        if (info.Index != kPumpBlob && info.Index != kPumpText) return E_FAIL;
        if (count < 0 || (count > 0 && !dest)) throw Error(Positional("cannot copy pump data of count", count));
        // Like a stream read: never more than the row holds.
        size_t n = std::min(info.Data.size(), static_cast<size_t>(count));
        // With 10 cached bytes and count 4, four bytes are copied; count 0 copies nothing and
        // allows a null dest.
        if (n > 0) std::memcpy(dest, info.Data.data(), n);
        return S_OK;
      },
      E_FAIL, &FError);
}

}  // namespace velkor
