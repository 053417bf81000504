// TVariant: the module's free value. Keeps its content as text (the data
// type code rides in the text's Tag) and a blob in a memory stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/ComObject.h"
#include "util/TText.h"

namespace velkor {

class TVariant final : public ComObject<IVariant> {
 public:
  TVariant();

  HRESULT VELKOR_CALL Reserved1(int32_t, int32_t) override;
  int32_t VELKOR_CALL Reserved2(int32_t) override;
  int32_t VELKOR_CALL SetDataType(int16_t code) override;
  void VELKOR_CALL Clear() override;
  int32_t VELKOR_CALL IsNull() override;
  int32_t VELKOR_CALL Reserved3() override;
  int32_t VELKOR_CALL GetDataType() override;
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

  // The content as text (for the module's own use).
  const TText& Text() const { return FStr; }

 private:
  TText FStr;
  std::unique_ptr<std::string> FStm;
};

// Stores a new free value holding Text (data type 10) in *Value and answers
// the status of its SetValue. Value must not be null.
HRESULT StoreTextValue(IVariant** Value, std::string_view Text);
// The same for a 32-bit integer (data type 2, 4 bytes).
HRESULT StoreIntegerValue(IVariant** Value, int32_t Number);

}  // namespace velkor
