// A PostgreSQL factory made by the database set from a parameter text, as a
// host gets it: prepared, test-connected, registered and found again.
#include <gtest/gtest.h>

#include "factory/FactoryTestSupport.h"
#include "entry/TSqlDatabaseSet.h"

namespace velkor::test {
namespace {

// Asks for the size with a null buffer, fills a buffer of that size, then trims to the size the
// second call reports. The caller keeps ownership of the value.
std::string TextOf(IVariant* value) {
  int32_t size = 0;
  value->GetString(nullptr, &size, 0);
  std::string text(static_cast<size_t>(size), '\0');
  value->GetString(text.data(), &size, 0);
  text.resize(static_cast<size_t>(size));
  return text;
}

class CreateFactory : public ::testing::Test {
 protected:
  void SetUp() override { VELKOR_REQUIRE_PG(); }
  ComPtr<TSqlDatabaseSet> set_{new TSqlDatabaseSet()};
};

TEST_F(CreateFactory, PostgreSqlFactoryIsPreparedConnectedAndRegistered) {
  ScratchSchema schema;
  const int32_t live = LiveConnections;
  ISqlDatabaseFactory* made = nullptr;
  IVariant* info = nullptr;
  std::string params = PgParams() + "Schema=" + schema.name();
  // Swaps everything before the first newline for the provider line and keeps the rest of the
  // PostgreSQL parameters.
  params.replace(0, params.find('\n'), "Provider=postgresql");
  ASSERT_EQ(set_->CreateFactory(params.c_str(), &made, &info), S_OK);
  const auto factory = ComPtr<ISqlDatabaseFactory>::Adopt(made);
  const auto ident = ComPtr<IVariant>::Adopt(info);

  const std::string text = TextOf(info);
  // 38 characters is the length of a braced GUID text.
  EXPECT_EQ(text.size(), 38u);
  TText identText;
  identText.Assign(text.c_str());
  ComPtr<IInternalFactory> found;
  ASSERT_TRUE(set_->FindFactory(identText, found));
  // Both sides are cast to TSqlDatabaseFactory, so the interface FindFactory returns and the
  // factory that was made compare as one object.
  EXPECT_EQ(static_cast<void*>(static_cast<TSqlDatabaseFactory*>(found.get())),
            static_cast<void*>(static_cast<TSqlDatabaseFactory*>(made)));

  // The test connection stays open and free for the first borrower.
  EXPECT_EQ(LiveConnections, live + 1);
  // One open connection with no thread, locks or pings: the test connection waiting for its first
  // borrower.
  EXPECT_EQ(PoolReport(made), "==================\r\nConnection count: 1\r\nConnected=YES,Thread=0,Locks=0,Pings=0");
  EXPECT_EQ(Column(schema.admin(), "select id from " + schema.name() + ".versioninfo"),
            (std::vector<std::string>{"101"}));
  EXPECT_EQ(factory->Close(), S_OK);
  // Close shuts the pooled connection, so the live count returns to where it began.
  EXPECT_EQ(LiveConnections, live);
}

TEST_F(CreateFactory, RefusedLoginAnswersTheServersMessageAndLeavesNothing) {
  const int32_t live = LiveConnections;
  std::string params = PgParams();
  const std::string password = PgEnv("VELKOR_PG_PASSWORD");
  // find plus 9 skips the Password= label, and the password is replaced by Wr0ng followed by
  // itself.
  params.replace(params.find("Password=") + 9, password.size(), "Wr0ng" + password);
  ISqlDatabaseFactory* made = nullptr;
  IVariant* info = nullptr;
  ASSERT_EQ(set_->CreateFactory(params.c_str(), &made, &info), E_FAIL);
  EXPECT_EQ(made, nullptr);
  ASSERT_NE(info, nullptr);
  const auto message = ComPtr<IVariant>::Adopt(info);
  const std::string text = TextOf(info);
  EXPECT_NE(text.find("password"), std::string::npos) << text;
  // The wrong password contains the real one, so this one search covers both.
  EXPECT_EQ(text.find(password), std::string::npos) << text;
  EXPECT_EQ(set_->FactoryCount(), 0);
  EXPECT_EQ(LiveConnections, live);
}

}  // namespace
}  // namespace velkor::test
