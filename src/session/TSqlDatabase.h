// TSqlDatabase: a session, one host user's way into one configured
// database. It keeps no connection: every operation borrows a pooled query
// of its user from the factory (a connection of the calling thread) and
// gives it back before returning, except that a query object handed to the
// host keeps its query until the host releases it.
//
// ISqlDatabase, ISqlDatabase2 and ISqlDatabase3 share one method table;
// QueryInterface answers ISqlDatabase, ISqlDatabase3 and the base interface.
// No C++ exception leaves an operation: failures answer E_FAIL.
//
// No lock: any thread may call; the only shared state written is the
// live-session counter, changed atomically. The factory outlives its
// sessions (no reference is held).
#pragma once

#include <cstdint>
#include <string_view>

#include "factory/TSqlDatabaseFactory.h"
#include "util/ComObject.h"
#include "util/TText.h"

namespace velkor {

class TSqlDatabase : public ComObject<ISqlDatabase3> {
 public:
  TSqlDatabase(TSqlDatabaseFactory* AFactory, int32_t UserID);
  // The session maker of dialects whose sessions are plain TSqlDatabase.
  static ISqlDatabase* Create(TSqlDatabaseFactory* AFactory, int32_t UserID);

  // Appends the clause that drops Column in an "alter table" statement.
  virtual void AddDropColumnClause(const char* Column, TText& SQL);

  // ISqlDatabase.
  int32_t VELKOR_CALL Supports(int32_t code) override;
  HRESULT VELKOR_CALL PrepareQuery(const char* sql, int32_t reserved, ISqlQuery** query) override;
  HRESULT VELKOR_CALL ExecQuery(const char* sql, int32_t reserved, ISqlQuery** query) override;
  HRESULT VELKOR_CALL CreateQuery(ISqlQuery** query) override;
  HRESULT VELKOR_CALL ObjectExists(int32_t kind, const char* name, int32_t reserved, int32_t* exists) override;
  HRESULT VELKOR_CALL DropObject(int32_t kind, const char* name, int32_t reserved1, int32_t reserved2) override;
  // Lists of tables and indexes: the dialects override; E_FAIL here.
  HRESULT VELKOR_CALL GetObjectList(int32_t kind, IVariant** list) override;
  HRESULT VELKOR_CALL GetDropColumnClause(const char* name, int32_t reserved, IVariant** clause) override;
  HRESULT VELKOR_CALL GetFieldTypeSQL(int32_t typeCode, int32_t size, IVariant** text) override;
  HRESULT VELKOR_CALL CreateGenerator(const char* name, int32_t reserved, int32_t* created) override;
  HRESULT VELKOR_CALL GenerateKey(const char* name, int32_t reserved, int32_t delta, IVariant** key) override;
  // Sets a generator so that the next key is Value + 1: the dialects
  // override; E_FAIL here.
  HRESULT VELKOR_CALL SetGeneratorValue(const char* name, int32_t reserved, IVariant* value) override;
  int32_t VELKOR_CALL DatabaseReserved13(int32_t) override;
  int32_t VELKOR_CALL DatabaseReserved14() override;
  int32_t VELKOR_CALL DatabaseReserved15() override;
  int32_t VELKOR_CALL DatabaseReserved16() override;
  // ISqlDatabase2.
  int32_t VELKOR_CALL DatabaseReserved17(int32_t) override;
  // ISqlDatabase3.
  HRESULT VELKOR_CALL ClearSQLLog() override;

  TSqlDatabaseFactory* Factory() const { return FFactory; }
  int32_t UserID() const { return FUserID; }

 protected:
  ~TSqlDatabase() override;
  void* FindInterface(const GUID& iid) override;

  // Runs one statement without a result on a pooled query of the user; the
  // query is freed (its connection given back) also when the statement
  // fails, and the error propagates.
  void ExecuteStatement(const TText& SQL);
  // The first column of the statement's rows, comma-separated, into list;
  // names holding SkipMark (letters compared exactly; empty: none) are left
  // out.
  HRESULT ListNames(std::string_view SQL, std::string_view SkipMark, IVariant** list);

  TSqlDatabaseFactory* FFactory;
  int32_t FUserID;

 private:
  // A pooled query of the user holding SQL, wrapped as a query object.
  HRESULT NewQuery(const char* sql, bool run, ISqlQuery** query);
};

}  // namespace velkor
