// TSQLQuery: the query object through which the host runs one statement,
// moves through its rows, binds parameters, reads fields and copies rows
// into its own record buffers (pumping).
//
// It owns its data-access query: a pooled query (its connection goes back
// to the pool when the object is freed) or, for an object made with an
// error, a plain query without connection. No C++ exception leaves an
// operation: a failure answers E_FAIL (0 where the operation answers a
// boolean or a count) and keeps the message in FError until GetLastError
// takes it.
//
// Field values and pump registrations belong to one result: setting the
// statement, running it anew and closing the query end them (a field value
// of an ended result answers failure statuses; the pump list is emptied).
//
// No lock: the host uses a query object from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dac/Query.h"
#include "util/ComObject.h"
#include "util/TText.h"
#include "values/TFieldVariant.h"

namespace velkor {

// What a pump slot receives.
enum TPumpKind : int32_t {
  kPumpNative = 0,    // direct: the field's native data
  kPumpBlob = 1,      // indirect blob: its length; bytes through GetPumpData
  kPumpText = 2,      // indirect string: its length; bytes through GetPumpData
  kPumpSize = 3,      // indirect other: the field's data size
  kPumpDateTime = 4,  // direct date-time: the day number as a double
};

// One registered pump field.
struct TPumpInfo {
  dac::Field* Field;  // not owned; valid while the pump list is
  int32_t Offset;     // of the slot in the host's record
  int32_t Size;       // of the slot; the presence byte is at Offset + Size
  TPumpKind Index;    // the pump kind: what the slot receives
  std::string Data;   // the current row's blob (kind 1) or text (kind 2)
};


class TSQLQuery final : public ComObject<ISqlQuery, ISqlRecord, ISqlRecordSource> {
 public:
  // Create: the object owns Query from now on.
  static ComPtr<TSQLQuery> Create(std::unique_ptr<dac::Query> Query);
  // An object whose pending error is ErrMsg (8-bit Windows-1251) and whose
  // query has no connection.
  static ComPtr<TSQLQuery> CreateWithError(std::string_view ErrMsg);

  // ISqlQuery.
  int32_t VELKOR_CALL First() override;
  int32_t VELKOR_CALL Last() override;
  int32_t VELKOR_CALL Next() override;
  int32_t VELKOR_CALL Prior() override;
  int32_t VELKOR_CALL MoveTo(int32_t index, int32_t reserved) override;
  int32_t VELKOR_CALL GetRecordCount() override;
  int32_t VELKOR_CALL GetRecNo() override;
  int32_t VELKOR_CALL GetActive() override;
  int32_t VELKOR_CALL GetUniDirectional() override;
  HRESULT VELKOR_CALL IsFieldNullByName(const char* name, int32_t reserved, int32_t* isNull) override;
  int32_t VELKOR_CALL IsFieldNull(int32_t index) override;
  int32_t VELKOR_CALL IsUniDirectional() override;
  int32_t VELKOR_CALL IsActive() override;
  HRESULT VELKOR_CALL GetLastError(IVariant** value) override;
  HRESULT VELKOR_CALL QueryReserved15(int32_t) override;
  HRESULT VELKOR_CALL QueryReserved16(int32_t) override;
  HRESULT VELKOR_CALL QueryReserved17(int32_t) override;
  void VELKOR_CALL SetUniDirectional(int32_t value) override;
  HRESULT VELKOR_CALL SetParamByName(const char* name, int32_t reserved, IVariant* value, int32_t) override;
  HRESULT VELKOR_CALL SetParam(int32_t index, IVariant* value, int32_t) override;
  HRESULT VELKOR_CALL QueryReserved21(int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL QueryReserved22(int32_t, int32_t) override;
  HRESULT VELKOR_CALL GetFieldValueByName(const char* name, int32_t reserved, IVariant** value) override;
  HRESULT VELKOR_CALL GetFieldValue(int32_t index, IVariant** value) override;
  HRESULT VELKOR_CALL SetSQL(const char* sql, int32_t reserved, int32_t* done) override;
  HRESULT VELKOR_CALL RunSQL(const char* sql, int32_t reserved, int32_t* done) override;
  int32_t VELKOR_CALL Run() override;
  HRESULT VELKOR_CALL GetRecord(ISqlRecord** record) override;
  HRESULT VELKOR_CALL GetRecordSource(ISqlRecordSource** source) override;
  HRESULT VELKOR_CALL CreateVariant(IVariant** value) override;

  // ISqlRecord.
  int32_t VELKOR_CALL GetFieldCount() override;
  HRESULT VELKOR_CALL FieldExists(const char* name, int32_t reserved, int32_t* exists) override;
  HRESULT VELKOR_CALL GetFieldIndex(const char* name, int32_t reserved, int32_t* index) override;
  HRESULT VELKOR_CALL GetFieldName(int32_t index, intptr_t reserved) override;
  HRESULT VELKOR_CALL RecordReserved5(int32_t, int32_t, int32_t) override;
  HRESULT VELKOR_CALL RecordReserved6(int32_t) override;
  HRESULT VELKOR_CALL GetFieldByName(const char* name, int32_t reserved, ISQLField** field) override;
  HRESULT VELKOR_CALL GetField(int32_t index, ISQLField** field) override;

  // ISqlRecordSource.
  int32_t VELKOR_CALL AddPumpField(int32_t fieldIndex, int32_t offset, int32_t size, int32_t indirect) override;
  HRESULT VELKOR_CALL PumpRecord(void* buffer, int32_t reserved) override;
  HRESULT VELKOR_CALL SourceReserved3(int32_t, int32_t) override;
  HRESULT VELKOR_CALL GetPumpData(void* dest, int32_t fieldIndex, int32_t count, int32_t reserved) override;

  // The query the object runs on, for the module's own use.
  dac::Query& Query() const { return *FQuery; }

 private:
  explicit TSQLQuery(std::unique_ptr<dac::Query> Query);
  ~TSQLQuery() override;

  // Runs Op on the field of that name, guarded; E_FAIL when there is none.
  template <class Op>
  HRESULT WithNamedField(const char* name, Op op);
  void SetText(const char* sql);
  void RunStatement();
  // Ends the current result's field values and pump registrations.
  void EndResult();
  std::shared_ptr<TFieldScope>& Scope();
  dac::Field* FindField(const char* name) const;
  dac::Field& FieldAt(int32_t index) const;
  ComPtr<TFieldVariant> NewFieldValue(dac::Field& field);
  void BindParamValue(dac::Param& param, IVariant& value);
  static void BindString(dac::Param& param, IVariant& value);
  static void BindBlob(dac::Param& param, IVariant& value);
  TPumpKind PumpKind(const dac::Field& field, bool indirect) const;
  void PumpField(TPumpInfo& info, uint8_t* record);

  std::unique_ptr<dac::Query> FQuery;
  TText FError;  // pending error text, 8-bit Windows-1251
  std::vector<TPumpInfo> FPumpList;
  std::shared_ptr<TFieldScope> FScope;  // of the current result; made on demand
  std::string FScratch;                 // backing store of text readings while pumping
};

}  // namespace velkor
