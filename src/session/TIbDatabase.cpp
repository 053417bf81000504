/*
 * Runs the InterBase/Firebird session's two provider-specific calls over the base session. The
 * table list hands a catalogue query and the mark of the server's own tables to ListNames. Setting
 * a generator formats one statement and executes it.
 */
#include "session/TIbDatabase.h"

#include <string_view>

#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "util/Boundary.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

constexpr std::string_view kListTables = "select RDB$Relation_name from RDB$Relations order by RDB$Relation_name";
constexpr std::string_view kSetGenerator = "set generator gen_%s to %d";
constexpr std::string_view kSystemTableMark = "$";  // the server's own tables

}  // namespace

TIbDatabase::TIbDatabase(TIbDatabaseFactory* AFactory, int32_t UserID) : TSqlDatabase(AFactory, UserID) {}

HRESULT TIbDatabase::GetObjectList(int32_t kind, IVariant** list) {
  if (!list || kind != 0) return E_FAIL;
  return ListNames(kListTables, kSystemTableMark, list);
}

// Value itself is written as the generator's current value, so Value 41 gives "to 41"; a null name
// is formatted as empty.
HRESULT TIbDatabase::SetGeneratorValue(const char* name, int32_t, IVariant* value) {
  if (!value) return E_FAIL;
  return Guard(
      [&] {
        int32_t next = 0;
        if (value->GetInteger(&next) != S_OK) return E_FAIL;
        TLocalText<192> sql;
        sql.Format(kSetGenerator, {PlainIdentifier(name ? name : ""), next});
        ExecuteStatement(sql);
        return S_OK;
      },
      E_FAIL);
}

ISqlDatabase* TIbDatabase::Create(TSqlDatabaseFactory* AFactory, int32_t UserID) {
  // detach hands the new session's pointer to the caller without releasing the reference the
  // ComPtr held.
  return ComPtr<TIbDatabase>(new TIbDatabase(static_cast<TIbDatabaseFactory*>(AFactory), UserID)).detach();
}

}  // namespace velkor
