#include "factory/TPoolQuery.h"

#include "factory/ModuleState.h"

namespace velkor {

TLiveQueryCount::TLiveQueryCount() { LiveQueries.fetch_add(1); }

TLiveQueryCount::~TLiveQueryCount() { LiveQueries.fetch_sub(1); }

TPoolQuery::TPoolQuery(TSqlDatabaseFactory* AFactory, int32_t UserID) : FFactory(AFactory), FUserID(UserID) {}

std::unique_ptr<TPoolQuery> TPoolQuery::CreatePlain(TPoolQueryClass, TSqlDatabaseFactory* AFactory, int32_t UserID) {
  return std::make_unique<TPoolQuery>(AFactory, UserID);
}

TPoolQuery::~TPoolQuery() {
  // The result set is closed and the connection let go before the borrowing
  // goes back: from then on the pool may lend the connection to another
  // thread.
  try {
    SetConnection(nullptr);
  } catch (...) {
    // Nothing is left to release on a broken or freed connection.
  }
  if (FBorrowed) FFactory->ReleaseConnection(*FBorrowed);
}

void TPoolQuery::BindPoolConnection(dac::Connection* Connection) {
  // Recorded first, so that the destructor gives the borrowing back even
  // when binding fails.
  FBorrowed = Connection->Core();
  SetConnection(Connection);
}

}  // namespace velkor
