// The constant provider table: provider names and their drivers.
#pragma once

#include <string_view>

#include "dac/Driver.h"

namespace velkor::dac {

// The provider of that name (without regard to case); raises Error naming
// it when there is none.
const Provider& FindProvider(std::string_view name);

}  // namespace velkor::dac
