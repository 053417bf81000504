// TIbDatabase: the InterBase/Firebird session. Lists user tables and sets
// generators GEN_<name>.
#pragma once

#include <cstdint>

#include "factory/TIbDatabaseFactory.h"
#include "session/TSqlDatabase.h"

namespace velkor {

class TIbDatabase final : public TSqlDatabase {
 public:
  TIbDatabase(TIbDatabaseFactory* AFactory, int32_t UserID);
  // The session maker of the Interbase provider row; AFactory is a
  // TIbDatabaseFactory (the row pairs the two makers).
  static ISqlDatabase* Create(TSqlDatabaseFactory* AFactory, int32_t UserID);

  // Kind 0 only: the user tables (names without "$") joined with ",".
  HRESULT VELKOR_CALL GetObjectList(int32_t kind, IVariant** list) override;
  // "set generator gen_<name> to <value>": the next key drawn is Value + 1.
  HRESULT VELKOR_CALL SetGeneratorValue(const char* name, int32_t reserved, IVariant* value) override;
};

}  // namespace velkor
