/*
 * Wraps the module's value interface: text and bytes are read in two calls, a length query and
 * then the copy, and values are created empty or holding an integer, with failures thrown.
 */
#include "Values.h"

#include <stdexcept>

namespace velkor::shell {

std::string TextOf(IVariant& value) {
  int32_t size = 0;
  if (value.GetString(nullptr, &size, 0) != S_OK || size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  // The second call reports the length it copied, and the string is cut to it.
  if (value.GetString(text.data(), &size, 0) != S_OK) return {};
  text.resize(static_cast<size_t>(size));
  return text;
}

HRESULT BlobOf(IVariant& value, std::string& bytes) {
  int32_t size = 0;
  HRESULT status = value.GetBlob(nullptr, &size);
  // The bytes are emptied when the length query fails or reports nothing, and that status is
  // returned.
  bytes.assign(status == S_OK && size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (status == S_OK && size > 0) status = value.GetBlob(bytes.data(), &size);
  return status;
}

ComPtr<IVariant> NewValue(ISqlDatabaseSet& set) {
  ComPtr<IVariant> value;
  if (set.CreateVariant(value.Put()) != S_OK || !value) throw std::runtime_error("the module made no value");
  return value;
}

ComPtr<IVariant> IntegerValue(ISqlDatabaseSet& set, int32_t number) {
  ComPtr<IVariant> value = NewValue(set);
  constexpr int32_t kIntegerType = 2;
  if (value->SetValue(&number, kIntegerType, sizeof number, 0) != S_OK) {
    throw std::runtime_error("the module's value does not take an integer");
  }
  return value;
}

}  // namespace velkor::shell
