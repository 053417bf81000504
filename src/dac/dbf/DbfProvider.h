// The "DBF" provider: folders of FoxPro tables under SQL.
#pragma once

#include "dac/Driver.h"

namespace velkor::dac::dbf {

extern const Provider kDbfProvider;

}  // namespace velkor::dac::dbf
