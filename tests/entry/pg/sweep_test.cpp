// The sweep thread on factories of a real server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "entry/TPingThread.h"
#include "factory/FactoryTestSupport.h"

namespace velkor::test {
namespace {

// The set's registrations, forwarded to a real sweep thread with a short period.
class SweepingRegistry final : public TFactoryRegistry {
 public:
  void AppendFactory(TSqlDatabaseFactory* Factory) override { ping_.Append(Factory); }
  void RemoveFactory(TSqlDatabaseFactory* Factory) override { ping_.Remove(Factory); }
  bool FindFactory(const TText&, ComPtr<IInternalFactory>&) override { return false; }

 private:
  TPingThread ping_{std::chrono::milliseconds(2)};
};

TEST(Sweep, SweepThreadClosesIdleConnectionsOfLiveFactoriesOnly) {
  VELKOR_REQUIRE_PG();
  SweepingRegistry sweeping;
  const int32_t live = LiveConnections;
  const std::string params = PgParams() + "SQLLOG=NO\nCHECK SESSION TIME=1";
  {
    const ComPtr<ProbeFactory> f = MakeFactory(sweeping, params);
    f->ReleaseConnection(f->GetPoolConnection());
    for (int i = 0; i < 2000 && LiveConnections != live; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(LiveConnections, live);
    EXPECT_EQ(PoolReport(f.get()), "==================\r\nConnection count: 0");
  }
  // Factories destroyed while passes run: each waits for the pass on it.
  for (int i = 0; i < 20; ++i) {
    const ComPtr<ProbeFactory> f = MakeFactory(sweeping, params);
    f->ReleaseConnection(f->GetPoolConnection());
  }
  EXPECT_EQ(LiveConnections, live);
}

}  // namespace
}  // namespace velkor::test
