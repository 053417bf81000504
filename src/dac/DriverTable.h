// The data-access drivers by provider name ("PostgreSQL", ...): the one
// place that lists the driver folders of this layer.
#pragma once

#include <string_view>

#include "dac/Driver.h"

namespace velkor::dac {

// The driver of that provider name (without regard to case); raises Error
// naming it when there is none.
const Provider& FindDriver(std::string_view name);

}  // namespace velkor::dac
