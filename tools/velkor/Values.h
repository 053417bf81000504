// Free values of the module as the shell uses them: texts handed out by
// the module, and values the shell hands in.
#pragma once

#include <cstdint>
#include <string>

#include "ComPtr.h"

namespace velkor::shell {

// The value's text (Windows-1251): a length query, then the copy. Empty
// when the value holds none.
std::string TextOf(IVariant& value);
// The value's bytes; the status of the copy.
HRESULT BlobOf(IVariant& value, std::string& bytes);

// A new empty value of the set; throws std::runtime_error when none comes.
ComPtr<IVariant> NewValue(ISqlDatabaseSet& set);
// A new value holding a 32-bit integer.
ComPtr<IVariant> IntegerValue(ISqlDatabaseSet& set, int32_t value);

}  // namespace velkor::shell
