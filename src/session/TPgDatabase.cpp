/*
 * Implements the PostgreSQL session's catalogue listing and sequence setting against the schema
 * copied from the factory at construction. Listing picks a query by kind, puts the schema into it
 * as a literal and hands the text to ListNames. Setting builds the sequence name, checks that it
 * exists, then runs setval.
 */
#include "session/TPgDatabase.h"

#include <string_view>

#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "util/Boundary.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

// Catalogue lists by object kind; the schema goes inside the literal.
constexpr std::string_view kListStatements[] = {
    "select table_name from information_schema.tables where (table_schema = '%s')",
    "select indexname from pg_indexes where (schemaname = '%s')",
};

constexpr std::string_view kSetSequence = "select setval('%s', %d) gen from versioninfo where id = 101";

}  // namespace

// AFactory must not be null, since its schema is read here; the session keeps its own string, so
// later changes in the factory do not reach it.
TPgDatabase::TPgDatabase(TPgDatabaseFactory* AFactory, int32_t UserID)
    : TSqlDatabase(AFactory, UserID), FSchema(AFactory->Schema()) {}

HRESULT TPgDatabase::GetObjectList(int32_t kind, IVariant** list) {
  // Kinds outside the table, such as 2 or -1, answer E_FAIL before any query runs.
  if (!list || kind < 0 || kind >= static_cast<int32_t>(std::size(kListStatements))) return E_FAIL;
  return Guard(
      [&] {
        TLocalText<192> sql;
        sql.Format(kListStatements[kind], {LiteralText(FSchema)});
        return ListNames(sql.View(), {}, list);
      },
      E_FAIL);
}

HRESULT TPgDatabase::SetGeneratorValue(const char* name, int32_t, IVariant* value) {
  if (!value) return E_FAIL;
  return Guard(
      [&] {
        int32_t next = 0;
        if (value->GetInteger(&next) != S_OK) return E_FAIL;
        TLocalText<64> sequence;
        sequence.Add(std::string_view("seq_"));
        sequence.Add(std::string_view(name ? name : ""));
        // Lowered to match how PostgreSQL stores unquoted names, so "seq_Orders" becomes
        // "seq_orders" for both the check and setval; setval to 41 makes the next nextval return
        // 42.
        sequence.Lower();
        int32_t exists = kFalse;
        if (ObjectExists(4, sequence.CStr(), 0, &exists) != S_OK || !exists) return E_FAIL;
        TLocalText<192> sql;
        sql.Format(kSetSequence, {LiteralText(sequence.View()), next});
        ExecuteStatement(sql);
        return S_OK;
      },
      E_FAIL);
}

ISqlDatabase* TPgDatabase::Create(TSqlDatabaseFactory* AFactory, int32_t UserID) {
  return ComPtr<TPgDatabase>(new TPgDatabase(static_cast<TPgDatabaseFactory*>(AFactory), UserID)).detach();
}

}  // namespace velkor
