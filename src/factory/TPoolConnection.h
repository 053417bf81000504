// TPoolConnection: a pooled database connection. Counts itself in the
// module's live-connection counter for as long as it exists.
#pragma once

#include "dac/Connection.h"

namespace velkor {

class TPoolConnection : public dac::Connection {
 public:
  TPoolConnection();
  ~TPoolConnection() override;
};

}  // namespace velkor
