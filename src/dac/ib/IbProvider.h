// The "Interbase" provider: Firebird and InterBase databases.
#pragma once

#include "dac/Driver.h"

namespace velkor::dac::ib {

extern const Provider kIbProvider;

}  // namespace velkor::dac::ib
