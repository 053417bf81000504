// TMSDatabase: the SQL Server session. Drops columns with "drop column",
// lists user tables (leaving out key tables, whose names hold "GEN_") and
// restarts key sequences ("seq_" + name).
#pragma once

#include <cstdint>

#include "session/TSqlDatabase.h"

namespace velkor {

class TMSDatabase final : public TSqlDatabase {
 public:
  using TSqlDatabase::TSqlDatabase;
  // The session maker of the SQL Server provider row.
  static ISqlDatabase* Create(TSqlDatabaseFactory* AFactory, int32_t UserID);

  void AddDropColumnClause(const char* Column, TText& SQL) override;
  // Kind 0 only: the user tables' names joined with "," (no blanks).
  HRESULT VELKOR_CALL GetObjectList(int32_t kind, IVariant** list) override;
  // Restarts sequence "seq_" + name so that the next key drawn is Value + 1;
  // no check that the sequence exists.
  HRESULT VELKOR_CALL SetGeneratorValue(const char* name, int32_t reserved, IVariant* value) override;
};

}  // namespace velkor
