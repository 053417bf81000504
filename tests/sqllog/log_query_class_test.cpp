// The pooled-query class a factory's "SQLLOG" setting chooses, made by the
// statement log's maker; every class runs statements.
#include <gtest/gtest.h>

#include <typeinfo>

#include "factory/FactoryTestSupport.h"
#include "sqllog/LogQueries.h"

namespace velkor::test {
namespace {

// The record and pool-query makers the factories of this file are built with.
constexpr TFactoryClasses kLogClasses{&RecordSessionRequest, &CreatePoolQuery};

// Compares dynamic types, so a subclass does not pass for its base class.
template <class T>
bool IsExactly(const TPoolQuery& q) {
  return typeid(q) == typeid(T);
}

TEST(LogQueryClass, EachLogSettingMakesItsClassAndEveryClassRunsStatements) {
  VELKOR_REQUIRE_PG();
  FakeRegistry registry;
  struct ClassCase {
    const char* log;
    bool (*is)(const TPoolQuery&);
  };
  // The five settings with the exact class each must make.
  const ClassCase cases[] = {
      {"SQLLOG=NO", IsExactly<TPoolQuery>},
      {"SQLLOG=updates", IsExactly<TUpdateLogQuery>},
      {"SQLLOG=:50", IsExactly<TMonUpdateLogQuery>},
      {"SQLLOG=full", IsExactly<TFullLogQuery>},
      {"SQLLOG=full:50", IsExactly<TMonFullLogQuery>},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.log);
    const ComPtr<ProbeFactory> f = MakeFactory(registry, PgParams() + c.log, kLogClasses);
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
    EXPECT_TRUE(c.is(*q));
    q->SetSQL("select 40 + 2 as n");
    // A select leaves the query active with its row; the create statement returns no rows, so the
    // query ends inactive.
    q->Execute();
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(q->GetField(0).AsInteger(), 42);
    q->Close();
    q->SetSQL("create temporary table t_exec (n integer)");
    q->Execute();
    EXPECT_FALSE(q->Active());
  }
}

}  // namespace
}  // namespace velkor::test
