// TIbDatabaseFactory: the InterBase/Firebird dialect. Understands the older
// parameter names, creates a missing local database file, and draws keys
// from generators GEN_<name> through procedures SP_DGN_<name>.
#pragma once

#include <memory>

#include "dac/ConnectionGroup.h"
#include "factory/TSqlDatabaseFactory.h"

namespace velkor {

class TIbDatabaseFactory : public TSqlDatabaseFactory {
 public:
  TIbDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses);
  // The provider table's maker: a new factory holding one reference.
  static ComPtr<TSqlDatabaseFactory> Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                            const TFactoryClasses& AClasses);

  std::unique_ptr<TPoolConnection> SetupConnection() override;
  // Creates the database file when it is missing and the server name is
  // empty (in-process engine) or "localhost" (through the server, which
  // then owns the file). Never fails: the first connection reports.
  void PrepareDatabase() override;
  void GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) override;
  // In the database's character set (win1251 for the files it creates).
  std::string_view LongTextType() const override { return "blob sub_type text"; }
  bool ObjectExists(const char* Name, int32_t Kind, int32_t UserID) override;
  bool CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) override;
  int32_t GenerateKey(const char* Name, int32_t Delta, int32_t UserID) override;

  const std::string& Server() const { return FServer; }
  const std::string& DataBase() const { return FDataBase; }
  const std::string& UserName() const { return FUserName; }

 private:
  // Shared with the set's other factories on this database: DDL through
  // any of them has the connections of all let go of what pins the schema.
  std::shared_ptr<dac::ConnectionGroup> FConnectionGroup;
};

}  // namespace velkor
