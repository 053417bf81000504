/*
 * Drives TSqlDatabaseSet with PostgreSQL parameter texts through Create, which wraps CreateFactory
 * and copies its info text: a braced identifier on success, a message on failure. The tests check
 * four things. Made factories are registered and found again by identifier. A refused login
 * registers nothing. Destroying the set or calling CloseAll closes pooled connections. CloseAll
 * keeps going past a factory whose Close throws. The LiveConnections counter, and in one test
 * LiveSessions and LiveQueries, is read before and after each step to show what stayed open.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "entry/TSqlDatabaseSet.h"
#include "factory/ModuleState.h"
#include "factory/TPgDatabaseFactory.h"
#include "support/PgTestServer.h"
#include "util/Error.h"

namespace velkor {
namespace {

using testsupport::PgEnv;

// Builds a CRLF-separated parameter text. The provider line is passed in so a provider can be
// named by Provider= or by DRIVER NAME=. The password is passed in so a wrong one can be tried.
std::string PgParams(const std::string& providerLine, const std::string& password) {
  return providerLine + "\r\nServer=" + testsupport::PgServer() + "\r\nDataBase=" + PgEnv("VELKOR_PG_DATABASE") +
         "\r\nUserName=" + PgEnv("VELKOR_PG_USER") + "\r\nPassword=" + password + "\r\nCHECK SESSION TIME=1\r\n";
}

std::string TextOf(IVariant* value) {
  int32_t size = 0;
  EXPECT_EQ(value->GetString(nullptr, &size, 0), S_OK);
  // One byte longer than the reported size. An empty value skips the second call, and the text is
  // trimmed to the size written.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  if (size > 0) {
    EXPECT_EQ(value->GetString(text.data(), &size, 0), S_OK);
  }
  text.resize(static_cast<size_t>(size));
  return text;
}

struct Made {
  HRESULT status;
  ComPtr<ISqlDatabaseFactory> factory;
  std::string info;
};

Made Create(TSqlDatabaseSet* set, const std::string& params) {
  ISqlDatabaseFactory* factory = nullptr;
  IVariant* info = nullptr;
  // Braced initialization runs in order, so CreateFactory has filled factory before Adopt reads
  // it; a failed call adopts a null pointer.
  Made made{set->CreateFactory(params.c_str(), &factory, &info), ComPtr<ISqlDatabaseFactory>::Adopt(factory), ""};
  if (info) {
    made.info = TextOf(info);
    info->Release();
  }
  return made;
}

// Accepts only {8-4-4-4-12} with hyphens at 9, 14, 19 and 24 and uppercase hex elsewhere, so a
// lowercased identifier fails here.
bool IsGuidText(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = text[i];
    if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

ComPtr<IInternalFactory> Find(TSqlDatabaseSet* set, const std::string& ident) {
  TText text;
  text.Add(std::string_view(ident));
  ComPtr<IInternalFactory> found;
  const bool result = set->FindFactory(text, found);
  // FindFactory's result must agree with whether a factory came back.
  EXPECT_EQ(result, static_cast<bool>(found));
  return found;
}

// The factory's IInternalFactory face, to compare identities.
IInternalFactory* InternalOf(const ComPtr<ISqlDatabaseFactory>& factory) {
  void* internal = nullptr;
  factory->QueryInterface(&IID_IInternalFactory, &internal);
  // QueryInterface added a reference that is dropped at once, so the pointer serves only to
  // compare identities.
  static_cast<IInternalFactory*>(internal)->Release();  // the set still holds one
  return static_cast<IInternalFactory*>(internal);
}

TEST(SetWithPostgreSQL, MadeFactoryIsRegisteredAndFoundByItsIdentifier) {
  ComPtr<TSqlDatabaseSet> set(new TSqlDatabaseSet);
  const int32_t connections = LiveConnections;
  const int32_t sessions = LiveSessions;
  const int32_t queries = LiveQueries;

  Made first = Create(set.get(), PgParams("Provider=postgresql", PgEnv("VELKOR_PG_PASSWORD")));
  ASSERT_EQ(first.status, S_OK) << first.info;
  ASSERT_TRUE(first.factory);
  EXPECT_TRUE(IsGuidText(first.info)) << first.info;
  // The test connection stays in the pool, open and free.
  EXPECT_EQ(LiveConnections, connections + 1);
  EXPECT_EQ(LiveSessions, sessions);
  EXPECT_EQ(LiveQueries, queries);

  // The same text again makes an independent factory.
  Made second = Create(set.get(), PgParams("DRIVER NAME=PGDAC", PgEnv("VELKOR_PG_PASSWORD")));
  ASSERT_EQ(second.status, S_OK) << second.info;
  // Each factory gets its own identifier.
  EXPECT_NE(first.info, second.info);
  EXPECT_EQ(set->FactoryCount(), 2);

  EXPECT_EQ(Find(set.get(), first.info).get(), InternalOf(first.factory));
  EXPECT_EQ(Find(set.get(), second.info).get(), InternalOf(second.factory));
  std::string lower = first.info;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lookup ignores case: the lowercased identifier still finds the first factory.
  EXPECT_EQ(Find(set.get(), lower).get(), InternalOf(first.factory));
  // A missing closing brace, missing braces or a trailing blank find nothing, so the identifier
  // must match whole.
  EXPECT_FALSE(Find(set.get(), first.info.substr(0, 37)));
  EXPECT_FALSE(Find(set.get(), first.info.substr(1, 36)));
  EXPECT_FALSE(Find(set.get(), first.info + " "));

  // CloseAll closes the pooled connections of every factory.
  EXPECT_EQ(set->CloseAll(), S_OK);
  EXPECT_EQ(LiveConnections, connections);
}

TEST(SetWithPostgreSQL, RefusedLoginLeavesMessageWithoutPasswordAndNothingRegistered) {
  ComPtr<TSqlDatabaseSet> set(new TSqlDatabaseSet);
  const int32_t connections = LiveConnections;
  const std::string wrong = "Wrong-" + PgEnv("VELKOR_PG_PASSWORD");

  Made refused = Create(set.get(), PgParams("Provider=PostgreSQL", wrong));
  EXPECT_EQ(refused.status, E_FAIL);
  EXPECT_FALSE(refused.factory);
  EXPECT_FALSE(refused.info.empty());
  // The wrong password contains the real one, so the message is checked against both.
  EXPECT_EQ(refused.info.find(wrong), std::string::npos) << refused.info;
  EXPECT_EQ(set->FactoryCount(), 0);
  EXPECT_EQ(LiveConnections, connections);

  // The refusal leaves the set usable: the right password registers one factory.
  Made corrected = Create(set.get(), PgParams("Provider=PostgreSQL", PgEnv("VELKOR_PG_PASSWORD")));
  EXPECT_EQ(corrected.status, S_OK) << corrected.info;
  EXPECT_EQ(set->FactoryCount(), 1);
}

TEST(SetWithPostgreSQL, DestroyingTheSetFreesItsFactories) {
  const int32_t connections = LiveConnections;
  {
    ComPtr<TSqlDatabaseSet> set(new TSqlDatabaseSet);
    for (int i = 0; i < 2; ++i) {
      Made made = Create(set.get(), PgParams("Provider=PostgreSQL", PgEnv("VELKOR_PG_PASSWORD")));
      ASSERT_EQ(made.status, S_OK) << made.info;
    }
    EXPECT_EQ(LiveConnections, connections + 2);
  }
  // The sweep thread was stopped first; the factories left it and closed their pools.
  EXPECT_EQ(LiveConnections, connections);
}

// A factory whose Close raises: CloseAll still closes the ones after it and
// does not report success.
class CloseRaises final : public TPgDatabaseFactory {
 public:
  using TPgDatabaseFactory::TPgDatabaseFactory;
  // Throws instead of returning a status, so CloseAll meets a factory that raises.
  HRESULT VELKOR_CALL Close() override { throw Error("close failed"); }
};

ComPtr<TSqlDatabaseFactory> MakeCloseRaises(TFactoryRegistry* ADbSet, ITextList AParams,
                                            const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(new CloseRaises(ADbSet, std::move(AParams), AClasses));
}

// The name on the Provider= line picks a row, so the set builds a CloseRaises through its usual
// path.
const TProviderRow kCloseProviders[] = {{"CloseRaises", &MakeCloseRaises, {}},
                                        {"PostgreSQL", &TPgDatabaseFactory::Create, {}}};

TEST(SetWithPostgreSQL, CloseAllGoesOnPastAFailingFactoryAndReportsIt) {
  ComPtr<TSqlDatabaseSet> set(new TSqlDatabaseSet(kCloseProviders));
  const int32_t connections = LiveConnections;
  for (const char* provider : {"Provider=CloseRaises", "Provider=PostgreSQL"}) {
    Made made = Create(set.get(), PgParams(provider, PgEnv("VELKOR_PG_PASSWORD")));
    ASSERT_EQ(made.status, S_OK) << made.info;
  }
  // CloseAll reports E_FAIL, and only the raising factory's connection stays open.
  EXPECT_EQ(set->CloseAll(), E_FAIL);
  EXPECT_EQ(LiveConnections, connections + 1);
}

}  // namespace
}  // namespace velkor
