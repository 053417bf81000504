// A server restart under a connection. Runs alone (RUN_SERIAL): every
// other connection to the server breaks too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dac/Query.h"
#include "support/IbTestServer.h"

namespace velkor::dac::test {
namespace {

TEST(IbServer, RestartedServerIsALostConnection) {
  auto c = testsupport::FbConnection(testsupport::FbServer(), testsupport::FbEnv("VELKOR_FB_DATABASE"));
  c->Connect();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select 1 from rdb$database");
  q.Open();
  q.Close();
  ASSERT_EQ(std::system((testsupport::FbEnv("VELKOR_FB_SCRIPT") + " restart").c_str()), 0);
  EXPECT_FALSE(c->CheckAlive());
  EXPECT_FALSE(c->Connected());
  c->Connect();
  q.Open();
  EXPECT_EQ(q.GetField(0).AsInteger(), 1);
}

}  // namespace
}  // namespace velkor::dac::test
