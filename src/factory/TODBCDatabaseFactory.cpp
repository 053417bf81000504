/*
 * Makes ODBC connections that carry only the provider and the server name, the data source or
 * connection string, and leaves every other setting to what that names.
 */
#include "factory/TODBCDatabaseFactory.h"

#include <utility>

namespace velkor {

ComPtr<TSqlDatabaseFactory> TODBCDatabaseFactory::Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                                         const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(new TODBCDatabaseFactory(ADbSet, std::move(AParams), AClasses));
}

std::unique_ptr<TPoolConnection> TODBCDatabaseFactory::SetupConnection() {
  auto connection = std::make_unique<TPoolConnection>();
  connection->ProviderName = "ODBC";
  connection->Server = FServer;
  connection->Connect();
  return connection;
}

}  // namespace velkor
