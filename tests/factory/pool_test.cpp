// The connection pool on a real server: lending per thread, giving back by
// count, sweep passes, the pool report, COM pairing, failures, Close under
// borrowers, recovery of broken connections and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "FactoryTestSupport.h"
#include "factory/TPoolQuery.h"

namespace velkor::test {
namespace {

// Fixed head of every pool report; it is followed by the entry count and then one Entry per pooled
// connection, in pool order.
const std::string kRule = "==================\r\nConnection count: ";

// One report line: whether the connection is open (YES/NO), the holding thread (0 when free), its
// lock count, and Pings, the number of sweep passes it has stayed free.
std::string Entry(const char* connected, uint32_t thread, int locks, int pings) {
  return std::string("\r\nConnected=") + connected + ",Thread=" + std::to_string(thread) +
         ",Locks=" + std::to_string(locks) + ",Pings=" + std::to_string(pings);
}

class Pool : public ::testing::Test {
 protected:
  void SetUp() override { VELKOR_REQUIRE_PG(); }
  ComPtr<ProbeFactory> Make(const std::string& extra = "") {
    return MakeFactory(registry_, PgParams() + "SQLLOG=NO\n" + extra);
  }
  static uint32_t Me() { return platform::CurrentThreadID(); }

  FakeRegistry registry_;
};

TEST_F(Pool, OneThreadBorrowsOneConnectionByCount) {
  const ComPtr<ProbeFactory> f = Make();
  EXPECT_EQ(PoolReport(f.get()), kRule + "0");
  const int32_t live = LiveConnections;

  dac::Connection* first = f->GetPoolConnection();
  dac::Connection* second = f->GetPoolConnection();
  // A second borrowing by the same thread returns the same connection and adds a lock, not a
  // connection.
  EXPECT_EQ(first, second);
  EXPECT_EQ(LiveConnections, live + 1);
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", Me(), 2, 0));

  f->ReleaseConnection(first);
  // Each release removes one lock; Thread goes to 0 only when the count reaches 0, and the
  // connection stays open.
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", Me(), 1, 0));
  f->ReleaseConnection(second);
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 0));

  // Giving back what is not lent, or was never pooled, changes nothing.
  dac::Connection stranger;
  // Releasing a free entry, a connection that was never pooled, or null, leaves both the report
  // and the live count unchanged.
  f->ReleaseConnection(second);
  f->ReleaseConnection(&stranger);
  f->ReleaseConnection(nullptr);
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 0));
  EXPECT_EQ(LiveConnections, live + 1);
}

TEST_F(Pool, OtherThreadsGetOtherConnectionsAndReuseFreedOnes) {
  const ComPtr<ProbeFactory> f = Make();
  Worker x, y;
  dac::Connection* mine = f->GetPoolConnection();
  dac::Connection* theirs = nullptr;
  // Worker runs on a thread of its own, so this borrowing gets a second connection.
  x.Run([&] { theirs = f->GetPoolConnection(); });
  EXPECT_NE(mine, theirs);
  x.Run([&] { f->ReleaseConnection(theirs); });

  const int32_t live = LiveConnections;
  dac::Connection* third = nullptr;
  y.Run([&] { third = f->GetPoolConnection(); });
  // y's borrowing reuses the entry x gave back, so no new connection is opened; the report lists
  // the main thread's entry first, then y's.
  EXPECT_EQ(third, theirs);
  EXPECT_EQ(LiveConnections, live);
  EXPECT_EQ(PoolReport(f.get()), kRule + "2" + Entry("YES", Me(), 1, 0) + Entry("YES", y.ThreadID(), 1, 0));
  y.Run([&] { f->ReleaseConnection(third); });
  f->ReleaseConnection(mine);
}

TEST_F(Pool, AFreeEntryBeforeTheThreadsOwnIsTakenFirst) {
  const ComPtr<ProbeFactory> f = Make();
  Worker x;
  dac::Connection* first = f->GetPoolConnection();
  dac::Connection* own = nullptr;
  x.Run([&] { own = f->GetPoolConnection(); });
  f->ReleaseConnection(first);

  dac::Connection* again = nullptr;
  // x already holds the second entry, yet its nested borrowing takes the free first entry because
  // it comes earlier in the pool; both entries now show x with one lock each.
  x.Run([&] { again = f->GetPoolConnection(); });
  EXPECT_EQ(again, first);
  const uint32_t tx = x.ThreadID();
  EXPECT_EQ(PoolReport(f.get()), kRule + "2" + Entry("YES", tx, 1, 0) + Entry("YES", tx, 1, 0));
  x.Run([&] {
    f->ReleaseConnection(again);
    f->ReleaseConnection(own);
  });
  EXPECT_EQ(PoolReport(f.get()), kRule + "2" + Entry("YES", 0, 0, 0) + Entry("YES", 0, 0, 0));
}

TEST_F(Pool, SweepClosesWhatStayedFreeForMorePassesThanTheLimit) {
  // A limit of 2 passes. Trace: after two passes the free entry shows Pings=2 and is kept; the
  // third pass puts it over the limit and closes it.
  const ComPtr<ProbeFactory> f = Make("CHECK SESSION TIME=2");
  const int32_t live = LiveConnections;
  f->ReleaseConnection(f->GetPoolConnection());
  f->FlushConnections();
  f->FlushConnections();
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 2));

  // Borrowing in between starts the count again.
  f->ReleaseConnection(f->GetPoolConnection());
  // The count had been reset by the borrowing above, so two more passes give Pings=2 again rather
  // than 4.
  f->FlushConnections();
  f->FlushConnections();
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 2));
  f->FlushConnections();
  EXPECT_EQ(PoolReport(f.get()), kRule + "0");
  EXPECT_EQ(LiveConnections, live);

  // A lent connection is never swept, however many passes go by.
  dac::Connection* lent = f->GetPoolConnection();
  // Five passes over a lent entry still show Pings=0: passes count only free entries.
  for (int i = 0; i < 5; ++i) f->FlushConnections();
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", Me(), 1, 0));
  f->ReleaseConnection(lent);
}

TEST_F(Pool, WithoutALimitTheFirstPassClosesEveryFreeConnection) {
  const ComPtr<ProbeFactory> f = Make();
  Worker x;
  const int32_t live = LiveConnections;
  dac::Connection* held = f->GetPoolConnection();
  x.Run([&] { f->ReleaseConnection(f->GetPoolConnection()); });
  EXPECT_EQ(LiveConnections, live + 2);
  // With no pass limit, one pass closes x's free connection but keeps the main thread's lent one.
  f->FlushConnections();
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", Me(), 1, 0));
  EXPECT_EQ(LiveConnections, live + 1);
  f->ReleaseConnection(held);
  f->CloseConnections();
  // The second CloseConnections finds an empty pool and must be harmless.
  f->CloseConnections();
  EXPECT_EQ(PoolReport(f.get()), kRule + "0");
  EXPECT_EQ(LiveConnections, live);
}

TEST_F(Pool, FailedSetupLeavesThePoolAsItWasAndMayBeRetried) {
  const ComPtr<ProbeFactory> f = Make();
  Worker x;
  dac::Connection* held = nullptr;
  x.Run([&] { held = f->GetPoolConnection(); });
  const std::string before = PoolReport(f.get());
  const int32_t live = LiveConnections;

  f->failSetups = 1;
  // x holds the only entry, so this call needs a new one, and its setup fails; the report and the
  // live count stay exactly as before.
  EXPECT_THROW(f->GetPoolConnection(), Error);
  EXPECT_EQ(PoolReport(f.get()), before);
  EXPECT_EQ(LiveConnections, live);

  // The retry succeeds with a new entry, separate from x's.
  dac::Connection* retried = f->GetPoolConnection();
  EXPECT_NE(retried, held);
  f->ReleaseConnection(retried);
  x.Run([&] { f->ReleaseConnection(held); });
}

TEST_F(Pool, RefusedLoginRaisesTheServersMessageWithoutThePassword) {
  FakeRegistry registry;
  const std::string wrong = "Wr0ngPassw0rd";
  const ComPtr<ProbeFactory> f =
      MakeFactory(registry, "Server=" + testsupport::PgServer() + "\nDataBase=" + PgEnv("VELKOR_PG_DATABASE") +
                                "\nUserName=" + PgEnv("VELKOR_PG_USER") + "\nPassword=" + wrong);
  const int32_t live = LiveConnections;
  try {
    f->GetPoolConnection();
    ADD_FAILURE() << "a wrong password connected";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    // The server's message mentions the password, but the password text itself must not appear in
    // it.
    EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
  }
  EXPECT_EQ(PoolReport(f.get()), kRule + "0");
  EXPECT_EQ(LiveConnections, live);
}

TEST_F(Pool, ComIsInitialisedPerBorrowingThreadAndPaired) {
  const ComPtr<ProbeFactory> f = Make();
  f->FUseOle = true;
  Worker x;
  x.Run([&] {
    const int32_t base = platform::ComInitCount();
    // A new entry initialises COM once for this thread; the nested borrowing adds nothing.
    dac::Connection* c = f->GetPoolConnection();  // a new entry
    f->GetPoolConnection();
    EXPECT_EQ(platform::ComInitCount(), base + 1);
    f->ReleaseConnection(c);
    EXPECT_EQ(platform::ComInitCount(), base + 1);
    f->ReleaseConnection(c);
    // Only the release that drops the last lock undoes the initialisation: base+1, base+1, then
    // base.
    EXPECT_EQ(platform::ComInitCount(), base);

    // Borrowing and giving back a free entry ends with the count back at base.
    f->ReleaseConnection(f->GetPoolConnection());  // a free entry
    EXPECT_EQ(platform::ComInitCount(), base);

    dac::Connection* held = f->GetPoolConnection();
    Worker other;
    other.Run([&] {
      f->failSetups = 1;  // the only entry is lent: a new one fails
      EXPECT_THROW(f->GetPoolConnection(), Error);
      // The other thread's count is 0 after its setup failed, so a failed borrowing leaves no
      // initialisation behind.
      EXPECT_EQ(platform::ComInitCount(), 0);
    });
    f->ReleaseConnection(held);
    EXPECT_EQ(platform::ComInitCount(), base);
  });
}

std::string BackendPid(TSqlDatabaseFactory* f) {
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(0);
  q->SetSQL("select pg_backend_pid()");
  q->Open();
  return q->GetField(0).AsString();
}

// Waits at most 200 × 10 ms for the backend to leave pg_stat_activity. FAIL inside this void
// helper only returns from the helper, so the calling test carries on.
void Terminate(dac::Connection& admin, const std::string& pid) {
  Exec(admin, "select pg_terminate_backend(" + pid + ")");
  for (int i = 0; i < 200; ++i) {
    if (Column(admin, "select pid from pg_stat_activity where pid = " + pid).empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "backend " << pid << " still there";
}

TEST_F(Pool, BrokenFreeConnectionIsReopenedBeforeItIsLent) {
  const ComPtr<ProbeFactory> f = Make();
  const std::unique_ptr<dac::Connection> admin = AdminConnection();
  const int32_t live = LiveConnections;
  const std::string firstPid = BackendPid(f.get());

  // The pool does not know yet: a free connection is looked at before the
  // next statement of its new borrower, so that statement just works.
  Terminate(*admin, firstPid);
  // The pool had not seen the loss, yet this borrowing gets a working connection with a new
  // backend pid and no error.
  const std::string secondPid = BackendPid(f.get());
  EXPECT_NE(secondPid, firstPid);

  // Found broken by a statement of the thread that held it: reported so,
  // and opened again before its next statement.
  {
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(0);
    q->SetSQL("select 1");
    q->Open();
    q->Close();
    Terminate(*admin, secondPid);
    // This Open is the statement that meets the loss, so it throws.
    EXPECT_THROW(q->Open(), Error);
  }
  // The entry stays in the pool, marked Connected=NO and free.
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("NO", 0, 0, 0));
  EXPECT_NE(BackendPid(f.get()), secondPid);
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 0));
  // The next borrowing reopened that same entry in place, so there is still exactly one connection
  // more than at the start.
  EXPECT_EQ(LiveConnections, live + 1);
}

TEST_F(Pool, CloseUnderBorrowersMakesTheirQueriesFailCleanly) {
  const ComPtr<ProbeFactory> f = Make();
  Worker x;
  std::unique_ptr<TPoolQuery> old, fresh;
  x.Run([&] {
    old = f->CreateUniQuery(1);
    old->SetSQL("select 1");
    old->Open();
  });
  const int32_t liveQueries = LiveQueries;
  // Close while x still holds an open query; the report then shows an empty pool.
  EXPECT_EQ(f->Close(), S_OK);
  EXPECT_EQ(PoolReport(f.get()), kRule + "0");

  x.Run([&] {
    old->Close();
    EXPECT_THROW(old->Open(), Error);
    // A new borrowing may land on memory the freed connection had; giving
    // the old one back must not end the new one.
    fresh = f->CreateUniQuery(1);
    old.reset();
  });
  const uint32_t tx = x.ThreadID();
  // One entry held by x with one lock: releasing old did not take the new borrowing's lock.
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", tx, 1, 0));
  x.Run([&] {
    fresh->SetSQL("select 2");
    fresh->Open();
    EXPECT_EQ(fresh->GetField(0).AsInteger(), 2);
    fresh.reset();
  });
  // liveQueries was sampled while old was alive, so once both queries are gone the count is one
  // lower.
  EXPECT_EQ(LiveQueries, liveQueries - 1);
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 0));
}

TEST_F(Pool, CloseDuringARunningStatement) {
  const ComPtr<ProbeFactory> f = Make();
  std::atomic<bool> started{false};
  std::thread runner([&] {
    std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(1);
    q->SetSQL("select pg_sleep(0.3)");
    // Set just before Open, so Close below can come before or during the running statement; either
    // way Open may throw, which the runner accepts.
    started = true;
    try {
      q->Open();
    } catch (const Error&) {
      // Cut off by Close: the clean outcome.
    }
  });
  while (!started) std::this_thread::yield();
  f->Close();
  runner.join();
  // After Close the pool must lend again: one new entry, free once it is given back.
  f->ReleaseConnection(f->GetPoolConnection());
  EXPECT_EQ(PoolReport(f.get()), kRule + "1" + Entry("YES", 0, 0, 0));
}

TEST_F(Pool, ManyThreadsBorrowingAtOnceKeepThePoolConsistent) {
  // A very high pass limit, so the observer's sweeps race with the borrowers without emptying the
  // pool of free entries.
  const ComPtr<ProbeFactory> f = Make("CHECK SESSION TIME=1000000");
  constexpr int kThreads = 8;
  constexpr int kCycles = 2000;
  const int32_t live = LiveConnections;
  std::mutex heldLock;
  // For each connection: the thread that last claimed it and how many of its borrowings are still
  // active.
  std::map<dac::Connection*, std::pair<uint32_t, int>> held;  // holder, depth; guarded by heldLock
  std::atomic<int> overlaps{0};
  std::atomic<bool> done{false};
  // An overlap is a connection handed to one thread while another still holds it (depth above 0);
  // the test requires none.
  const auto claim = [&](dac::Connection* c, uint32_t me) {
    std::lock_guard lock(heldLock);
    auto& [holder, depth] = held[c];
    if (depth > 0 && holder != me) ++overlaps;
    holder = me;
    ++depth;
  };
  const auto unclaim = [&](dac::Connection* c) {
    std::lock_guard lock(heldLock);
    --held[c].second;
  };

  // Sweeps and reports in a loop for the whole run, so both race with every borrowing and release.
  std::thread observer([&] {
    while (!done) {
      f->FlushConnections();
      PoolReport(f.get());
    }
  });
  std::vector<std::thread> borrowers;
  for (int t = 0; t < kThreads; ++t) {
    borrowers.emplace_back([&, t] {
      const uint32_t me = platform::CurrentThreadID();
      for (int i = 0; i < kCycles; ++i) {
        dac::Connection* c = f->GetPoolConnection();
        claim(c, me);
        // A nested borrowing gets this thread's connection again, or a free
        // one that comes before it in the pool.
        dac::Connection* nested = (i + t) % 4 == 0 ? f->GetPoolConnection() : nullptr;
        if (nested) claim(nested, me);
        // Every 500th cycle runs a real statement on the borrowed connection.
        if (i % 500 == 0) Exec(*c, "select 1");
        if (nested) {
          // Unclaimed before it is released: after the release another thread may get the
          // connection at once, and a still-positive depth would count as a false overlap.
          unclaim(nested);
          f->ReleaseConnection(nested);
        }
        unclaim(c);
        f->ReleaseConnection(c);
      }
    });
  }
  for (std::thread& b : borrowers) b.join();
  done = true;
  observer.join();

  EXPECT_EQ(overlaps, 0);
  const int32_t count = LiveConnections - live;
  EXPECT_GE(count, 1);
  // At most two per thread, since a nested borrowing may take a second connection.
  EXPECT_LE(count, 2 * kThreads);  // a nested borrowing may hold a second one
  // Every entry given back; the passes left their counts, which are cut off.
  std::string report = PoolReport(f.get());
  for (size_t at = report.find(",Pings="); at != std::string::npos; at = report.find(",Pings=", at + 1)) {
    // Deletes the digits after each ",Pings=", since the observer leaves pass counts that differ
    // from run to run; ",Pings=37" becomes ",Pings=".
    report.erase(at + 7, report.find_first_not_of("0123456789", at + 7) - (at + 7));
  }
  std::string expected = kRule + std::to_string(count);
  // Every live connection must appear once, open and free with no locks.
  for (int32_t i = 0; i < count; ++i) expected += "\r\nConnected=YES,Thread=0,Locks=0,Pings=";
  EXPECT_EQ(report, expected);
}

}  // namespace
}  // namespace velkor::test
