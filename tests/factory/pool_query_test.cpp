// Pooled queries as factories make them: class, settings, counters and the
// borrowing they hold.
#include <gtest/gtest.h>

#include "FactoryTestSupport.h"
#include "factory/TPoolQuery.h"

namespace velkor::test {
namespace {

class PoolQuery : public ::testing::Test {
 protected:
  void SetUp() override { VELKOR_REQUIRE_PG(); }
  // `extra` is appended directly after PgParams(), the same way the other fixtures add their keys.
  ComPtr<ProbeFactory> Make(const std::string& extra) { return MakeFactory(registry_, PgParams() + extra); }

  FakeRegistry registry_;
};

TEST_F(PoolQuery, MadeByTheRowsMakerWithTheFactorysSettings) {
  const ComPtr<ProbeFactory> f = Make("SQLLOG=NO\nFetchRows=1000");
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(7);
  EXPECT_EQ(q->Factory(), f.get());
  EXPECT_EQ(q->UserID(), 7);
  // FetchRows comes from the factory's "FetchRows=1000" parameter, and ParamCheck is off on every
  // query the factory makes.
  EXPECT_EQ(q->FetchRows, 1000);
  EXPECT_FALSE(q->ParamCheck);

  // ParamCheck off: the marker-looking text is sent as written.
  q->SetSQL("select ':name' as t, 40 + 2 as n");
  q->Execute();
  ASSERT_TRUE(q->Active());
  // With ParamCheck off, ":name" inside the literal is not taken as a parameter and comes back
  // unchanged.
  EXPECT_EQ(q->GetField(0).AsString(), ":name");
  EXPECT_EQ(q->GetField(1).AsInteger(), 42);
}

TEST_F(PoolQuery, QueriesOfOneThreadShareItsConnectionAndAreCounted) {
  const ComPtr<ProbeFactory> f = Make("SQLLOG=NO");
  const int32_t queries = LiveQueries;
  std::unique_ptr<TPoolQuery> a = f->CreateUniQuery(1);
  std::unique_ptr<TPoolQuery> b = f->CreateUniQuery(2);
  std::unique_ptr<TPoolQuery> c = f->CreateUniQuery(3);
  // Each live query adds one to LiveQueries, and destroying one takes it away again.
  EXPECT_EQ(LiveQueries, queries + 3);
  c.reset();
  EXPECT_EQ(LiveQueries, queries + 2);
  const std::string me = std::to_string(platform::CurrentThreadID());
  // One connection for the thread, with two locks: one for each query still alive.
  EXPECT_EQ(PoolReport(f.get()),
            "==================\r\nConnection count: 1\r\nConnected=YES,Thread=" + me + ",Locks=2,Pings=0");
  a.reset();
  b.reset();
  EXPECT_EQ(LiveQueries, queries);
  // With no query left, the entry stays connected but is free: Thread 0, Locks 0.
  EXPECT_EQ(PoolReport(f.get()), "==================\r\nConnection count: 1\r\nConnected=YES,Thread=0,Locks=0,Pings=0");
}

TEST_F(PoolQuery, AnOpenResultIsReleasedBeforeTheConnectionGoesBack) {
  const ComPtr<ProbeFactory> f = Make("SQLLOG=NO");
  {
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(1);
    // Unidirectional over 100000 rows with only the first one read, so most of the result is still
    // unread when q is destroyed at the end of the block.
    q->SetUniDirectional(true);
    q->SetSQL("select generate_series(1, 100000)");
    q->Open();
    EXPECT_EQ(q->GetField(0).AsInteger(), 1);
  }
  // The next borrower, of another thread, gets that connection and can use
  // it at once: no result of the old query is pending on it.
  Worker x;
  x.Run([&] {
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(2);
    q->SetSQL("select 5");
    q->Open();
    EXPECT_EQ(q->GetField(0).AsInteger(), 5);
  });
  EXPECT_EQ(PoolReport(f.get()), "==================\r\nConnection count: 1\r\nConnected=YES,Thread=0,Locks=0,Pings=0");
}

TEST_F(PoolQuery, FailuresLeaveNoQueryAndNoBorrowingBehind) {
  const ComPtr<ProbeFactory> f = Make("SQLLOG=NO");
  const int32_t queries = LiveQueries;
  // The next setup fails, so CreateUniQuery throws; no query is counted and no pool entry is left.
  f->failSetups = 1;
  EXPECT_THROW(f->CreateUniQuery(1), Error);
  EXPECT_EQ(LiveQueries, queries);
  EXPECT_EQ(PoolReport(f.get()), "==================\r\nConnection count: 0");

  TText bad;
  bad.Assign("select * from velkor_no_such_table");
  // A failing statement still leaves the connection in the pool, but free.
  EXPECT_THROW(f->ExecuteStatement(bad, 1), Error);
  EXPECT_EQ(LiveQueries, queries);
  EXPECT_EQ(PoolReport(f.get()), "==================\r\nConnection count: 1\r\nConnected=YES,Thread=0,Locks=0,Pings=0");
}

}  // namespace
}  // namespace velkor::test
