/*
 * Defines the live-connection counter's constructor and destructor, which raise and lower
 * LiveConnections, and TPoolConnection's defaulted constructor and destructor.
 */
#include "factory/TPoolConnection.h"

#include "factory/ModuleState.h"

namespace velkor {

TLiveConnectionCount::TLiveConnectionCount() { LiveConnections.fetch_add(1); }

TLiveConnectionCount::~TLiveConnectionCount() { LiveConnections.fetch_sub(1); }

TPoolConnection::TPoolConnection() = default;

TPoolConnection::~TPoolConnection() = default;

}  // namespace velkor
