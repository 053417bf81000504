// Everything a C++ host needs to call the module.
#pragma once

#include "velkor/ISqlDatabaseSet.h"
