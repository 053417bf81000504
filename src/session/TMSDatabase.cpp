/*
 * Gives the SQL Server session its own column-drop clause, table listing and key-sequence restart
 * on top of the base session. The list passes the catalogue query and the key-table mark to
 * ListNames; the restart formats one statement and executes it.
 */
#include "session/TMSDatabase.h"

#include <string_view>

#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "util/Boundary.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

constexpr std::string_view kListTables = "select NAME from SYSOBJECTS where xtype ='U'";
constexpr std::string_view kRestartSequence = "alter sequence seq_%s restart with %d";
// Tables of keys are left out of the list (letters compared exactly).
constexpr std::string_view kKeyTableMark = "GEN_";

}  // namespace

// A null column name yields a bare "drop column " clause.
void TMSDatabase::AddDropColumnClause(const char* Column, TText& SQL) {
  SQL.Add("drop column ");
  SQL.Add(std::string_view(Column ? Column : ""));
}

HRESULT TMSDatabase::GetObjectList(int32_t kind, IVariant** list) {
  if (!list || kind != 0) return E_FAIL;
  return ListNames(kListTables, kKeyTableMark, list);
}

HRESULT TMSDatabase::SetGeneratorValue(const char* name, int32_t, IVariant* value) {
  if (!value) return E_FAIL;
  return Guard(
      [&] {
        int32_t current = 0;
        if (value->GetInteger(&current) != S_OK) return E_FAIL;
        TLocalText<192> sql;
        // The addition is done in 64 bits, so Value 2147483647 restarts at 2147483648 instead of
        // overflowing int32; Value 41 gives "restart with 42".
        sql.Format(kRestartSequence, {PlainIdentifier(name ? name : ""), int64_t{current} + 1});
        ExecuteStatement(sql);
        return S_OK;
      },
      E_FAIL);
}

ISqlDatabase* TMSDatabase::Create(TSqlDatabaseFactory* AFactory, int32_t UserID) {
  return ComPtr<TMSDatabase>(new TMSDatabase(AFactory, UserID)).detach();
}

}  // namespace velkor
