// TDBFDatabaseFactory: the DBF dialect, a folder of FoxPro tables. Thin: it
// only opens connections (the folder is the database name, or the server
// name when that is empty); the schema and key hooks answer fixed values
// without touching the tables, and its sessions are plain TSqlDatabase.
#pragma once

#include "factory/TSqlDatabaseFactory.h"

namespace velkor {

class TDBFDatabaseFactory : public TSqlDatabaseFactory {
 public:
  using TSqlDatabaseFactory::TSqlDatabaseFactory;
  // The provider table's maker: a new factory holding one reference.
  static ComPtr<TSqlDatabaseFactory> Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                            const TFactoryClasses& AClasses);

  // Opens the folder with "Direct" = "True" and "DBFFormat" = "dfFoxPro2",
  // whatever the parameter text says, and no user name or password.
  std::unique_ptr<TPoolConnection> SetupConnection() override;
  void PrepareDatabase() override {}
  // Every object counts as present.
  bool ObjectExists(const char*, int32_t, int32_t) override { return true; }
  // No generators: false, Created left as it is.
  bool CreateGenerator(const char*, int32_t&, int32_t) override { return false; }
  int32_t GenerateKey(const char*, int32_t, int32_t) override { return 0; }
  // Log tables number their rows themselves (the next after the largest).
  bool DrawsKeys() const override { return false; }
};

}  // namespace velkor
