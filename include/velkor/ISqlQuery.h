// The query object's three faces: the statement and its navigation, the
// fields of the current row, and row copies into the host's record buffers.
// Every text argument is followed by one 32-bit reserved word.
#pragma once

#include <cstdint>

#include "velkor/ISQLField.h"

namespace velkor {

constexpr GUID IID_ISqlRecord = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x51, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x52}};
constexpr GUID IID_ISqlQuery = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x51, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x53}};
constexpr GUID IID_ISqlRecordSource = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x51, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x56}};

// Reads the fields of the current row by index or by name; the by-name forms take the reserved
// word after the name and answer through out parameters.
class ISqlRecord : public IUnknown {
 public:
  virtual int32_t VELKOR_CALL GetFieldCount() = 0;
  virtual HRESULT VELKOR_CALL FieldExists(const char* name, int32_t reserved, int32_t* exists) = 0;
  virtual HRESULT VELKOR_CALL GetFieldIndex(const char* name, int32_t reserved, int32_t* index) = 0;
  virtual HRESULT VELKOR_CALL GetFieldName(int32_t index, intptr_t reserved) = 0;
  virtual HRESULT VELKOR_CALL RecordReserved5(int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL RecordReserved6(int32_t) = 0;
  virtual HRESULT VELKOR_CALL IsFieldNullByName(const char* name, int32_t reserved, int32_t* isNull) = 0;
  // Unlike IsFieldNullByName, this returns the 32-bit boolean itself, kTrue or kFalse, instead of
  // an HRESULT with an out parameter.
  virtual int32_t VELKOR_CALL IsFieldNull(int32_t index) = 0;
  virtual HRESULT VELKOR_CALL GetFieldValueByName(const char* name, int32_t reserved, IVariant** value) = 0;
  virtual HRESULT VELKOR_CALL GetFieldValue(int32_t index, IVariant** value) = 0;
  // GetField and GetFieldByName hand back the whole ISQLField, with its description as well as its
  // value, while GetFieldValue gives only the value.
  virtual HRESULT VELKOR_CALL GetFieldByName(const char* name, int32_t reserved, ISQLField** field) = 0;
  virtual HRESULT VELKOR_CALL GetField(int32_t index, ISQLField** field) = 0;
};

// This is the row-copy face: each field is registered with an offset and a size in the host's
// record buffer, and PumpRecord then writes the current row into a buffer of that layout.
class ISqlRecordSource : public IUnknown {
 public:
  virtual int32_t VELKOR_CALL AddPumpField(int32_t fieldIndex, int32_t offset, int32_t size, int32_t indirect) = 0;
  virtual HRESULT VELKOR_CALL PumpRecord(void* buffer, int32_t reserved) = 0;
  virtual HRESULT VELKOR_CALL SourceReserved3(int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL GetPumpData(void* dest, int32_t fieldIndex, int32_t count, int32_t reserved) = 0;
};

class ISqlQuery : public IUnknown {
 public:
  // Navigation answers with a plain 32-bit value, not an HRESULT.
  virtual int32_t VELKOR_CALL First() = 0;
  virtual int32_t VELKOR_CALL Last() = 0;
  virtual int32_t VELKOR_CALL Next() = 0;
  virtual int32_t VELKOR_CALL Prior() = 0;
  virtual int32_t VELKOR_CALL MoveTo(int32_t index, int32_t reserved) = 0;
  virtual int32_t VELKOR_CALL GetRecordCount() = 0;
  virtual int32_t VELKOR_CALL GetRecNo() = 0;
  virtual int32_t VELKOR_CALL GetActive() = 0;
  // GetUniDirectional and IsUniDirectional, like GetActive and IsActive, are separate slots; both
  // pairs must stay where they are for the later slots to keep their positions.
  virtual int32_t VELKOR_CALL GetUniDirectional() = 0;
  virtual HRESULT VELKOR_CALL IsFieldNullByName(const char* name, int32_t reserved, int32_t* isNull) = 0;
  virtual int32_t VELKOR_CALL IsFieldNull(int32_t index) = 0;
  virtual int32_t VELKOR_CALL IsUniDirectional() = 0;
  virtual int32_t VELKOR_CALL IsActive() = 0;
  virtual HRESULT VELKOR_CALL GetLastError(IVariant** value) = 0;
  virtual HRESULT VELKOR_CALL QueryReserved15(int32_t) = 0;
  virtual HRESULT VELKOR_CALL QueryReserved16(int32_t) = 0;
  virtual HRESULT VELKOR_CALL QueryReserved17(int32_t) = 0;
  // This is the one method of the table that returns nothing; value is a 32-bit boolean.
  virtual void VELKOR_CALL SetUniDirectional(int32_t value) = 0;
  // Parameter values are passed as IVariant objects; CreateVariant below makes one that the host
  // can fill with SetValue.
  virtual HRESULT VELKOR_CALL SetParamByName(const char* name, int32_t reserved, IVariant* value, int32_t) = 0;
  virtual HRESULT VELKOR_CALL SetParam(int32_t index, IVariant* value, int32_t) = 0;
  virtual HRESULT VELKOR_CALL QueryReserved21(int32_t, int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL QueryReserved22(int32_t, int32_t) = 0;
  virtual HRESULT VELKOR_CALL GetFieldValueByName(const char* name, int32_t reserved, IVariant** value) = 0;
  virtual HRESULT VELKOR_CALL GetFieldValue(int32_t index, IVariant** value) = 0;
  // SetSQL and RunSQL take the statement text plus its reserved word and report through done, a
  // 32-bit boolean.
  virtual HRESULT VELKOR_CALL SetSQL(const char* sql, int32_t reserved, int32_t* done) = 0;
  virtual HRESULT VELKOR_CALL RunSQL(const char* sql, int32_t reserved, int32_t* done) = 0;
  virtual int32_t VELKOR_CALL Run() = 0;
  // GetRecord and GetRecordSource give the other two faces of the same query object.
  virtual HRESULT VELKOR_CALL GetRecord(ISqlRecord** record) = 0;
  virtual HRESULT VELKOR_CALL GetRecordSource(ISqlRecordSource** source) = 0;
  virtual HRESULT VELKOR_CALL CreateVariant(IVariant** value) = 0;
};

}  // namespace velkor
