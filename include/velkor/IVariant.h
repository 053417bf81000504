// The value interface: results handed to the host and parameter values read
// from it. Data type codes: 1 boolean, 2 (3) 32-bit integer, 4 (5) 64-bit
// integer, 6 float, 10 (7) text, 12 blob, 14 date, 15 time, 16 date-time,
// 17 long text. Dates are day numbers counted from 30 December 1899.
#pragma once

#include "velkor/Unknown.h"

namespace velkor {

constexpr GUID IID_IVariant = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x51, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x50}};

class IVariant : public IUnknown {
 public:
  virtual HRESULT VELKOR_CALL Reserved1(int32_t, int32_t) = 0;
  virtual int32_t VELKOR_CALL Reserved2(int32_t) = 0;
  virtual int32_t VELKOR_CALL SetDataType(int16_t code) = 0;
  virtual void VELKOR_CALL Clear() = 0;
  virtual int32_t VELKOR_CALL IsNull() = 0;
  virtual int32_t VELKOR_CALL Reserved3() = 0;
  virtual int32_t VELKOR_CALL GetDataType() = 0;
  virtual HRESULT VELKOR_CALL Reserved4(int32_t) = 0;
  virtual HRESULT VELKOR_CALL Reserved5(int32_t) = 0;
  virtual HRESULT VELKOR_CALL SetValue(const void* data, int32_t type, int32_t size, int32_t reserved) = 0;
  virtual HRESULT VELKOR_CALL GetBoolean(int32_t* value) = 0;
  virtual HRESULT VELKOR_CALL GetBlob(void* buffer, int32_t* size) = 0;
  virtual HRESULT VELKOR_CALL GetText(char* buffer, int32_t* size, int32_t reserved) = 0;
  virtual HRESULT VELKOR_CALL GetString(char* buffer, int32_t* size, int32_t reserved) = 0;
  virtual HRESULT VELKOR_CALL GetDateTime(double* value) = 0;
  virtual HRESULT VELKOR_CALL GetDate(double* value) = 0;
  virtual HRESULT VELKOR_CALL GetTime(double* value) = 0;
  virtual HRESULT VELKOR_CALL GetFloat(double* value) = 0;
  virtual HRESULT VELKOR_CALL GetInteger(int32_t* value) = 0;
  virtual HRESULT VELKOR_CALL GetInt64(int64_t* value) = 0;
  virtual HRESULT VELKOR_CALL Reserved6(IUnknown* ref, int32_t) = 0;
  virtual HRESULT VELKOR_CALL Reserved7(IUnknown* ref, int32_t) = 0;
  virtual HRESULT VELKOR_CALL Reserved8(IUnknown* ref, int32_t) = 0;
  virtual HRESULT VELKOR_CALL Reserved9(IUnknown* ref, int32_t) = 0;
  virtual HRESULT VELKOR_CALL Reserved10(IUnknown* ref, int32_t) = 0;
  virtual HRESULT VELKOR_CALL Reserved11(IUnknown* ref, int32_t) = 0;
};

}  // namespace velkor
