// TFieldVariant: the field value, a live view of one column of a query's
// current row, handed to the host as ISQLField and as IVariant.
//
// Every read and write goes to the data-access field at the moment of the
// call. The field belongs to the query object that made the value; the two
// share a TFieldScope so that a value read after its query ran another
// statement, closed or went away answers a failure status instead of
// touching a field that no longer exists. Failed reads and writes answer
// E_FAIL (0 where the operation answers a number) and leave the layer's
// message in the query object's pending error.
//
// One thread at a time, the thread that uses the query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dac/Field.h"
#include "util/ComObject.h"
#include "util/TText.h"

namespace velkor {

// Shared by a query object and the field values it handed out. The query
// object clears Valid (and Error) before its fields are rebuilt or freed.
struct TFieldScope {
  bool Valid = true;
  TText* Error = nullptr;  // the query object's pending error text
};

class TFieldVariant final : public ComObject<ISQLField, IVariant> {
 public:
  // AField must stay valid while Scope->Valid is true.
  TFieldVariant(dac::Field& AField, std::shared_ptr<TFieldScope> Scope);

  // Data type code (1 boolean, 2 integer, ... 10 text) reported for a field kind.
  static int32_t DataTypeCode(dac::FieldType Kind);

  // ISQLField (IsNull and GetDataType serve IVariant too).
  int32_t VELKOR_CALL IsAutoIncrement() override;
  int32_t VELKOR_CALL ReservedFlag2() override;
  int32_t VELKOR_CALL IsNull() override;
  int32_t VELKOR_CALL ReservedFlag4() override;
  int32_t VELKOR_CALL ReservedFlag5() override;
  int32_t VELKOR_CALL GetSize() override;
  HRESULT VELKOR_CALL GetName(IVariant** value) override;
  int32_t VELKOR_CALL GetPrecision() override;
  int32_t VELKOR_CALL IsRequired() override;
  int32_t VELKOR_CALL GetDataType() override;
  HRESULT VELKOR_CALL GetValue(IVariant** value) override;

  // IVariant.
  HRESULT VELKOR_CALL Reserved1(int32_t, int32_t) override;
  int32_t VELKOR_CALL Reserved2(int32_t) override;
  int32_t VELKOR_CALL SetDataType(int16_t code) override;
  void VELKOR_CALL Clear() override;
  int32_t VELKOR_CALL Reserved3() override;
  HRESULT VELKOR_CALL Reserved4(int32_t) override;
  HRESULT VELKOR_CALL Reserved5(int32_t) override;
  HRESULT VELKOR_CALL SetValue(const void* data, int32_t type, int32_t size, int32_t reserved) override;
  HRESULT VELKOR_CALL GetBoolean(int32_t* value) override;
  HRESULT VELKOR_CALL GetBlob(void* buffer, int32_t* size) override;
  HRESULT VELKOR_CALL GetText(char* buffer, int32_t* size, int32_t reserved) override;
  HRESULT VELKOR_CALL GetString(char* buffer, int32_t* size, int32_t reserved) override;
  HRESULT VELKOR_CALL GetDateTime(double* value) override;
  HRESULT VELKOR_CALL GetDate(double* value) override;
  HRESULT VELKOR_CALL GetTime(double* value) override;
  HRESULT VELKOR_CALL GetFloat(double* value) override;
  HRESULT VELKOR_CALL GetInteger(int32_t* value) override;
  HRESULT VELKOR_CALL GetInt64(int64_t* value) override;
  HRESULT VELKOR_CALL Reserved6(IUnknown*, int32_t) override;
  HRESULT VELKOR_CALL Reserved7(IUnknown*, int32_t) override;
  HRESULT VELKOR_CALL Reserved8(IUnknown*, int32_t) override;
  HRESULT VELKOR_CALL Reserved9(IUnknown*, int32_t) override;
  HRESULT VELKOR_CALL Reserved10(IUnknown*, int32_t) override;
  HRESULT VELKOR_CALL Reserved11(IUnknown*, int32_t) override;

 private:
  // Runs Op on the field at the boundary (util/Boundary.h); Failed, with
  // the message kept, also when the field is gone.
  template <class Op, class R>
  R OnField(Op op, R Failed);
  HRESULT WriteValue(const uint8_t* data, int32_t size);

  dac::Field* FField;  // not owned; valid while FScope->Valid
  std::shared_ptr<TFieldScope> FScope;
  std::string FScratch;  // backing store of text readings
};

}  // namespace velkor
