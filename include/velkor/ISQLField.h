// One column of a query's current row: its description and its live value.
#pragma once

#include "velkor/IVariant.h"

namespace velkor {

// Slot order is the binary contract of Unknown.h: the reserved flags keep their places in the
// table, so no method may be moved, dropped or inserted ahead of GetValue.
constexpr GUID IID_ISQLField = {0x5D4F6D55, 0x1CFC, 0x4548, {0x91, 0x6D, 0x73, 0x10, 0xB6, 0xCE, 0x8B, 0xE7}};

class ISQLField : public IUnknown {
 public:
  // The flag methods return 32-bit booleans, kTrue (-1) or kFalse (0), directly rather than
  // through an HRESULT.
  virtual int32_t VELKOR_CALL IsAutoIncrement() = 0;
  virtual int32_t VELKOR_CALL ReservedFlag2() = 0;
  virtual int32_t VELKOR_CALL IsNull() = 0;
  virtual int32_t VELKOR_CALL ReservedFlag4() = 0;
  virtual int32_t VELKOR_CALL ReservedFlag5() = 0;
  virtual int32_t VELKOR_CALL GetSize() = 0;
  virtual HRESULT VELKOR_CALL GetName(IVariant** value) = 0;
  virtual int32_t VELKOR_CALL GetPrecision() = 0;
  virtual int32_t VELKOR_CALL IsRequired() = 0;
  virtual int32_t VELKOR_CALL GetDataType() = 0;
  virtual HRESULT VELKOR_CALL GetValue(IVariant** value) = 0;
};

}  // namespace velkor
