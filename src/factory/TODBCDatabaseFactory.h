// TODBCDatabaseFactory: the ODBC dialect, for any data source of the ODBC
// driver manager. Only the server name (the data source, or a whole
// connection string when it holds "=") is set on a connection: the account
// and everything else live in the data source, so the factory's user name
// and password are not used. Catalogue and key operations answer fixed
// values without touching the database; sessions are plain TSqlDatabase.
#pragma once

#include "factory/TSqlDatabaseFactory.h"

namespace velkor {

class TODBCDatabaseFactory : public TSqlDatabaseFactory {
 public:
  using TSqlDatabaseFactory::TSqlDatabaseFactory;
  // The provider table's maker: a new factory holding one reference.
  static ComPtr<TSqlDatabaseFactory> Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                            const TFactoryClasses& AClasses);

  std::unique_ptr<TPoolConnection> SetupConnection() override;
  // The database is used as it is.
  void PrepareDatabase() override {}
  // Every object counts as present.
  bool ObjectExists(const char*, int32_t, int32_t) override { return true; }
  // No generators: false, Created untouched.
  bool CreateGenerator(const char*, int32_t&, int32_t) override { return false; }
  // No keys: 0 for any name and delta.
  int32_t GenerateKey(const char*, int32_t, int32_t) override { return 0; }
  // Log tables number their rows themselves (the next after the largest).
  bool DrawsKeys() const override { return false; }
};

}  // namespace velkor
