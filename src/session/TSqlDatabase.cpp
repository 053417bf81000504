/*
 * Each operation borrows a pooled query of the session's user from the factory, runs one statement
 * or factory call on it and frees it before returning. NewQuery and CreateQuery are the
 * exceptions: they wrap the query in a TSQLQuery whose reference goes to the host. Every body runs
 * inside Guard, so a raised error becomes the E_FAIL status. Output pointers are checked before
 * any work. Text results reach the host as variants through StoreTextValue, and integer results
 * through StoreIntegerValue.
 */
#include "session/TSqlDatabase.h"

#include <string>
#include <string_view>
#include <vector>

#include "factory/ModuleState.h"
#include "factory/SqlText.h"
#include "factory/TPoolQuery.h"
#include "session/TSQLQuery.h"
#include "util/Boundary.h"
#include "util/Win1251.h"
#include "values/TVariant.h"

namespace velkor {

namespace {

// A null name or SQL pointer is read as empty text, so no factory or query call ever receives a
// null string.
const char* Text(const char* p) { return p ? p : ""; }

// Statements of DropObject by object kind; a null entry has none.
constexpr const char* kDropStatements[] = {"drop table ", "drop index "};

// Statements whose text begins with "select" (any case) are opened, the
// others executed.
bool BeginsWithSelect(const char* sql) { return CompareTextWin1251(sql, "select", 6) == 0; }

}  // namespace

// Paired with the decrement in the destructor, so LiveSessions counts the sessions that have been
// made and not yet destroyed.
TSqlDatabase::TSqlDatabase(TSqlDatabaseFactory* AFactory, int32_t UserID) : FFactory(AFactory), FUserID(UserID) {
  LiveSessions.fetch_add(1);
}

TSqlDatabase::~TSqlDatabase() { LiveSessions.fetch_sub(1); }

// All three accepted IDs answer the same ISqlDatabase3 pointer, because the interfaces share one
// method table; ISqlDatabase2 is not in the list, so it answers nullptr like any other ID.
void* TSqlDatabase::FindInterface(const GUID& iid) {
  if (iid == IID_IUnknown || iid == IID_ISqlDatabase || iid == IID_ISqlDatabase3)
    return static_cast<ISqlDatabase3*>(this);
  return nullptr;
}

// Appends the column exactly as given, with no quoting; "c1" gives "drop c1", and a null column
// gives "drop ".
void TSqlDatabase::AddDropColumnClause(const char* Column, TText& SQL) {
  SQL.Add("drop ");
  SQL.Add(std::string_view(Text(Column)));
}

// The unique_ptr frees the query, and so gives its connection back, both when Execute returns and
// when it raises.
void TSqlDatabase::ExecuteStatement(const TText& SQL) {
  std::unique_ptr<TPoolQuery> query = FFactory->CreateUniQuery(FUserID);
  query->SetSQL(SQL.View());
  query->Execute();
}

// scratch backs the string_view of each reading, so name is valid only until the next row. With
// rows "A", "B$1" and "C" and SkipMark "$", the list becomes "A,C"; a statement with no rows gives
// empty text.
HRESULT TSqlDatabase::ListNames(std::string_view SQL, std::string_view SkipMark, IVariant** list) {
  return Guard(
      [&] {
        std::unique_ptr<TPoolQuery> query = FFactory->CreateUniQuery(FUserID);
        query->SetSQL(SQL);
        query->Open();
        TText names;
        std::string scratch;
        for (; !query->Eof(); query->Next()) {
          const std::string_view name = query->GetField(0).AsAnsiString(scratch);
          if (!SkipMark.empty() && name.find(SkipMark) != std::string_view::npos) continue;
          if (names.Length() > 0) names.AddByte(',');
          names.Add(name);
        }
        return StoreTextValue(list, names.View());
      },
      E_FAIL);
}

// Only code 5 answers kTrue.
int32_t TSqlDatabase::Supports(int32_t code) { return code == 5 ? kTrue : kFalse; }

// A failure in SetSQL, Open or Execute raises before Create, so the pooled query is freed, *query
// is left untouched and the answer is E_FAIL.
HRESULT TSqlDatabase::NewQuery(const char* sql, bool run, ISqlQuery** query) {
  if (!query) return E_FAIL;
  return Guard(
      [&] {
        std::unique_ptr<TPoolQuery> pooled = FFactory->CreateUniQuery(FUserID);
        pooled->SetSQL(Text(sql));
        if (run) {
          if (BeginsWithSelect(Text(sql)))
            pooled->Open();
          else
            pooled->Execute();
        }
        *query = TSQLQuery::Create(std::move(pooled)).detach();
        return S_OK;
      },
      E_FAIL);
}

// Only sets the statement text; ExecQuery is the same call with the statement also run.
HRESULT TSqlDatabase::PrepareQuery(const char* sql, int32_t, ISqlQuery** query) { return NewQuery(sql, false, query); }

HRESULT TSqlDatabase::ExecQuery(const char* sql, int32_t, ISqlQuery** query) { return NewQuery(sql, true, query); }

HRESULT TSqlDatabase::CreateQuery(ISqlQuery** query) {
  if (!query) return E_FAIL;
  TText reason;
  const HRESULT status = Guard(
      [&] {
        *query = TSQLQuery::Create(FFactory->CreateUniQuery(FUserID)).detach();
        return S_OK;
      },
      E_FAIL, &reason);
  // The host reads the reason (typically the connection error) from the
  // query object's pending error.
  if (status != S_OK) {
    *query = Guard([&] { return TSQLQuery::CreateWithError(reason.View()).detach(); }, static_cast<ISqlQuery*>(nullptr));
  }
  return status;
}

HRESULT TSqlDatabase::ObjectExists(int32_t kind, const char* name, int32_t, int32_t* exists) {
  if (!exists) return E_FAIL;
  return Guard(
      [&] {
        *exists = FFactory->ObjectExists(Text(name), kind, FUserID) ? kTrue : kFalse;
        return S_OK;
      },
      E_FAIL);
}

// Names go into DropObject's statement as one identifier each (quoted
// where they must be), never as text that could end the statement.
HRESULT TSqlDatabase::DropObject(int32_t kind, const char* name, int32_t, int32_t) {
  return Guard(
      [&] {
        // Splitting into parts lets each part go into the statement as its own identifier. For
        // "s.t.c", the parts are s, t and c.
        std::vector<IdentifierPart> parts = SplitIdentifier(Text(name));
        TLocalText<192> sql;
        // Kinds 0 and 1 index kDropStatements directly, giving "drop table " or "drop index "
        // followed by the joined name.
        if (kind == 0 || kind == 1) {
          sql.Add(std::string_view(kDropStatements[kind]));
          sql.Add(JoinIdentifier(parts));
        } else if (kind == 2) {
          // table.column, the table possibly qualified by its schema.
          if (parts.size() < 2) return E_FAIL;
          // The last part is the column and the remaining parts name the table. With "s.t.c" the
          // statement reads "alter table " + joined s.t + " drop " + c.
          const std::string column = std::move(parts.back().Sql);
          parts.pop_back();
          sql.Add(std::string_view("alter table "));
          sql.Add(JoinIdentifier(parts));
          sql.AddByte(' ');
          AddDropColumnClause(column.c_str(), sql);
        } else {
          // Any other kind answers E_FAIL without running anything.
          return E_FAIL;
        }
        ExecuteStatement(sql);
        return S_OK;
      },
      E_FAIL);
}

HRESULT TSqlDatabase::GetObjectList(int32_t, IVariant**) { return E_FAIL; }

HRESULT TSqlDatabase::GetDropColumnClause(const char* name, int32_t, IVariant** clause) {
  if (!clause) return E_FAIL;
  return Guard(
      [&] {
        TLocalText<64> text;
        // Gives the same clause DropObject appends, but here the name is used as given, neither
        // split nor joined.
        AddDropColumnClause(Text(name), text);
        return StoreTextValue(clause, text.View());
      },
      E_FAIL);
}

HRESULT TSqlDatabase::GetFieldTypeSQL(int32_t typeCode, int32_t size, IVariant** text) {
  if (!text) return E_FAIL;
  return Guard(
      [&] {
        TLocalText<32> type;
        FFactory->GetFieldTypeSQL(typeCode, size, type);
        return StoreTextValue(text, type.View());
      },
      E_FAIL);
}

HRESULT TSqlDatabase::CreateGenerator(const char* name, int32_t, int32_t* created) {
  if (!created) return E_FAIL;
  // The factory writes *created. A false answer from the factory gives S_FALSE, which the host can
  // tell apart from E_FAIL on a raised error.
  return Guard([&] { return FFactory->CreateGenerator(Text(name), *created, FUserID) ? S_OK : S_FALSE; }, E_FAIL);
}

HRESULT TSqlDatabase::GenerateKey(const char* name, int32_t, int32_t delta, IVariant** key) {
  if (!key) return E_FAIL;
  // The key the factory answers for name and delta is stored as an integer variant.
  return Guard([&] { return StoreIntegerValue(key, FFactory->GenerateKey(Text(name), delta, FUserID)); }, E_FAIL);
}

HRESULT TSqlDatabase::SetGeneratorValue(const char*, int32_t, IVariant*) { return E_FAIL; }

// These reserved entries answer fixed values and do no work.
int32_t TSqlDatabase::DatabaseReserved13(int32_t) { return -1; }
int32_t TSqlDatabase::DatabaseReserved14() { return -1; }
int32_t TSqlDatabase::DatabaseReserved15() { return -1; }
int32_t TSqlDatabase::DatabaseReserved16() { return 0; }
int32_t TSqlDatabase::DatabaseReserved17(int32_t) { return 1; }

HRESULT TSqlDatabase::ClearSQLLog() {
  return Guard(
      [&] {
        FFactory->ClearSQLLog();
        return S_OK;
      },
      E_FAIL);
}

ISqlDatabase* TSqlDatabase::Create(TSqlDatabaseFactory* AFactory, int32_t UserID) {
  // ComPtr holds the new session's reference until detach hands it to the caller.
  return ComPtr<TSqlDatabase>(new TSqlDatabase(AFactory, UserID)).detach();
}

}  // namespace velkor
