/*
 * Makes DBF factories and their pooled connections. Each new connection is set up for direct
 * FoxPro 2 tables at the factory's server and database, then connected before it is returned.
 */
#include "factory/TDBFDatabaseFactory.h"

#include <utility>

namespace velkor {

ComPtr<TSqlDatabaseFactory> TDBFDatabaseFactory::Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                                        const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(new TDBFDatabaseFactory(ADbSet, std::move(AParams), AClasses));
}

std::unique_ptr<TPoolConnection> TDBFDatabaseFactory::SetupConnection() {
  auto connection = std::make_unique<TPoolConnection>();
  connection->ProviderName = "DBF";
  connection->Server = FServer;
  connection->Database = FDataBase;
  connection->SetOption("Direct", "True");
  connection->SetOption("DBFFormat", "dfFoxPro2");
  // Connect runs before the return, so callers receive a connection that has already been opened.
  connection->Connect();
  return connection;
}

}  // namespace velkor
