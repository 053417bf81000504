// The "PostgreSQL" provider.
#pragma once

#include "dac/Driver.h"

namespace velkor::dac::pg {

extern const Provider kPgProvider;

}  // namespace velkor::dac::pg
