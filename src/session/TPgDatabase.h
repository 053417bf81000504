// TPgDatabase: the PostgreSQL session. Lists tables and indexes of the
// factory's schema and sets key sequences ("seq_" + name). The schema is
// copied from the factory when the session is made.
#pragma once

#include <cstdint>
#include <string>

#include "factory/TPgDatabaseFactory.h"
#include "session/TSqlDatabase.h"

namespace velkor {

class TPgDatabase final : public TSqlDatabase {
 public:
  TPgDatabase(TPgDatabaseFactory* AFactory, int32_t UserID);
  // The session maker of the PostgreSQL provider row; AFactory is a
  // TPgDatabaseFactory (the row pairs the two makers).
  static ISqlDatabase* Create(TSqlDatabaseFactory* AFactory, int32_t UserID);

  // Kind 0 tables, 1 indexes: their names joined with "," (no blanks).
  HRESULT VELKOR_CALL GetObjectList(int32_t kind, IVariant** list) override;
  // Sets sequence "seq_" + name so that the next key drawn is Value + 1;
  // E_FAIL when the sequence does not exist.
  HRESULT VELKOR_CALL SetGeneratorValue(const char* name, int32_t reserved, IVariant* value) override;

 private:
  std::string FSchema;  // 8-bit Windows-1251
};

}  // namespace velkor
