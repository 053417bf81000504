// Fixtures of the Firebird driver tests: each runs against the server of
// scripts/fb and against a local file opened with the in-process engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/IbTestServer.h"

namespace velkor::dac::test {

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

  static std::unique_ptr<Connection> Connect(std::string_view charset = "win1251") {
    auto c = Configure(charset);
    c->Connect();
    return c;
  }

  static void Exec(Connection& c, const std::string& sql) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.Execute();
  }

  // The first column of the first row as text.
  static std::string Scalar(Connection& c, const std::string& sql) {
    Query q;
    q.SetConnection(&c);
    q.SetSQL(sql);
    q.Open();
    return q.GetField(0).AsString();
  }
};

#define VELKOR_IB_TARGETS(fixture)                                                                         \
  INSTANTIATE_TEST_SUITE_P(Targets, fixture, ::testing::Values(IbTarget::Server, IbTarget::InProcess), \
                           IbTargetName)

}  // namespace velkor::dac::test
