// TPoolConnection: a pooled database connection. Counts itself in the
// module's live-connection counter for as long as it exists.
#pragma once

#include "dac/Connection.h"

namespace velkor {

// Raises LiveConnections for the lifetime of a pooled connection; a base of
// TPoolConnection so that the count rises before the data-access connection
// is built and falls only after it is gone.
class TLiveConnectionCount {
 protected:
  TLiveConnectionCount();
  ~TLiveConnectionCount();
};

class TPoolConnection : private TLiveConnectionCount, public dac::Connection {
 public:
  TPoolConnection();
  ~TPoolConnection() override;
};

}  // namespace velkor
