// TMSDatabaseFactory: the SQL Server dialect. Keys come from sequences
// "seq_" + name drawn with NEXT VALUE FOR. "Authentication" and
// "MSProvider" pass through to the connection with their prefixes ("au",
// "pr"); a provider other than prAuto and prMSOLEDB needs no COM on the
// threads that use the factory's connections (FUseOle).
#pragma once

#include "factory/TSqlDatabaseFactory.h"

namespace velkor {

class TMSDatabaseFactory : public TSqlDatabaseFactory {
 public:
  TMSDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses);
  // The provider table's maker: a new factory holding one reference.
  static ComPtr<TSqlDatabaseFactory> Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                            const TFactoryClasses& AClasses);

  // Runs under the pool's lock (FLocks), which also guards FUseOle.
  std::unique_ptr<TPoolConnection> SetupConnection() override;
  // The database is used as it is.
  void PrepareDatabase() override {}
  void GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) override;
  std::string_view LongTextType() const override { return "varchar(max) NULL"; }
  bool ObjectExists(const char* Name, int32_t Kind, int32_t UserID) override;
  bool CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) override;
  // The next value of the sequence; Delta is not used.
  int32_t GenerateKey(const char* Name, int32_t Delta, int32_t UserID) override;
};

}  // namespace velkor
