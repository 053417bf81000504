// Fixtures of the Firebird driver tests: each runs against the server of
// scripts/fb and against a local file opened with the in-process engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "dac/Connection.h"
#include "dac/ConnectionGroup.h"
#include "dac/Query.h"
#include "support/DacStatements.h"
#include "support/IbTestServer.h"

namespace velkor::dac::test {

using testsupport::ErrorOf;
using testsupport::Exec;
using testsupport::Scalar;

enum class IbTarget { Server, InProcess };

inline std::string IbTargetName(const ::testing::TestParamInfo<IbTarget>& info) {
  return info.param == IbTarget::Server ? "Server" : "InProcess";
}

class IbTest : public ::testing::TestWithParam<IbTarget> {
 protected:
  static testsupport::FbLocalDatabase& Local() {
    static testsupport::FbLocalDatabase local;
    return local;
  }

  static std::string Server() { return GetParam() == IbTarget::Server ? testsupport::FbServer() : std::string(); }
  static std::string Database() {
    return GetParam() == IbTarget::Server ? testsupport::FbEnv("VELKOR_FB_DATABASE") : Local().File();
  }

  static std::unique_ptr<Connection> Configure(std::string_view charset = "win1251") {
    return testsupport::FbConnection(Server(), Database(), charset);
  }

  // Connected; in group when one is given, else standing alone.
  static std::unique_ptr<Connection> Connect(std::string_view charset = "win1251",
                                             std::shared_ptr<ConnectionGroup> group = nullptr) {
    auto c = Configure(charset);
    c->Group = std::move(group);
    c->Connect();
    return c;
  }
};

#define VELKOR_IB_TARGETS(fixture)                                                                         \
  INSTANTIATE_TEST_SUITE_P(Targets, fixture, ::testing::Values(IbTarget::Server, IbTarget::InProcess), \
                           IbTargetName)

}  // namespace velkor::dac::test
