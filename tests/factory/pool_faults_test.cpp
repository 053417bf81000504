// What hosts and servers do to a pool and the queries on it: Close racing
// statement starts, connections lost under held queries, transactions left
// open by the last borrower, backends killed right after use, and servers
// that stop answering.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "FactoryTestSupport.h"
#include "factory/TPoolQuery.h"
#include "support/FreezingRelay.h"

namespace velkor::test {
namespace {

using namespace std::chrono_literals;

class PoolFaults : public ::testing::Test {
 protected:
  void SetUp() override { VELKOR_REQUIRE_PG(); }
  ComPtr<ProbeFactory> Make(const std::string& extra = "") {
    return MakeFactory(registry_, PgParams() + "SQLLOG=NO\n" + extra);
  }

  FakeRegistry registry_;
};

std::unique_ptr<TPoolQuery> Statement(TSqlDatabaseFactory* f, const std::string& sql) {
  std::unique_ptr<TPoolQuery> q = f->CreateUniQuery(1);
  q->SetSQL(sql);
  q->Execute();
  return q;
}

std::string Value(TSqlDatabaseFactory* f, const std::string& sql) { return Statement(f, sql)->GetField(0).AsString(); }

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

// Ends the backend and waits until the server has let it go, so that its
// farewell is on the client's socket.
void Terminate(dac::Connection& admin, const std::string& pid) {
  Exec(admin, "select pg_terminate_backend(" + pid + ")");
  for (int i = 0; i < 500; ++i) {
    if (Column(admin, "select pid from pg_stat_activity where pid = " + pid).empty()) return;
    std::this_thread::sleep_for(2ms);
  }
  FAIL() << "backend " << pid << " still there";
}

TEST_F(PoolFaults, CloseRacingStatementStartsNeverTouchesAFreedConnection) {
  const ComPtr<ProbeFactory> f = Make();
  std::atomic<bool> stop{false};
  std::atomic<int> ran{0};
  std::mutex unexpectedLock;
  std::vector<std::string> unexpected;  // guarded by unexpectedLock
  std::vector<std::thread> runners;
  for (int t = 0; t < 4; ++t) {
    runners.emplace_back([&] {
      while (!stop) {
        const std::string error = ErrorText([&] {
          if (Value(f.get(), "select 7") == "7") ++ran;
        });
        if (!error.empty() && error.find("connection is closed") == std::string::npos) {
          std::lock_guard lock(unexpectedLock);
          unexpected.push_back(error);
        }
      }
    });
  }
  for (int i = 0; i < 200 || (ran < 5 && i < 3000); ++i) {
    EXPECT_EQ(f->Close(), S_OK);
    std::this_thread::sleep_for(1ms);
  }
  stop = true;
  for (std::thread& r : runners) r.join();
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  EXPECT_EQ(Value(f.get(), "select 8"), "8");
}

TEST_F(PoolFaults, HeldQueriesWorkAgainAfterTheirConnectionIsLost) {
  const ComPtr<ProbeFactory> f = Make();
  const std::unique_ptr<dac::Connection> admin = AdminConnection();
  Worker x;
  std::unique_ptr<TPoolQuery> held;
  std::string pid;
  const auto runHeld = [&](int32_t a) {
    held->GetParams().Items(0).SetAsInteger(a);
    held->Open();
    const int32_t answer = held->GetField(0).AsInteger();
    held->Close();
    return answer;
  };
  x.Run([&] {
    held = f->CreateUniQuery(1);
    held->SetSQL("select cast(:a as integer) + 1");
    held->GetParams().Add("a");
    EXPECT_EQ(runHeld(1), 2);
    EXPECT_EQ(runHeld(2), 3);  // prepared from now on
    pid = Value(f.get(), "select pg_backend_pid()");
  });
  Terminate(*admin, pid);
  x.Run([&] {
    EXPECT_THROW(runHeld(3), Error);  // the statement that finds the loss
    EXPECT_EQ(runHeld(4), 5);         // the same connection, opened again in place
    EXPECT_EQ(runHeld(5), 6);
    EXPECT_NE(Value(f.get(), "select pg_backend_pid()"), pid);
  });

  // Lost inside a transaction: nothing may run as if the transaction were
  // still there until the host ends it.
  x.Run([&] {
    Statement(f.get(), "begin");
    pid = Value(f.get(), "select pg_backend_pid()");
  });
  Terminate(*admin, pid);
  x.Run([&] {
    EXPECT_THROW(runHeld(6), Error);
    EXPECT_NE(ErrorText([&] { runHeld(7); }).find("transaction"), std::string::npos);
    EXPECT_NE(ErrorText([&] { Statement(f.get(), "commit"); }).find("transaction"), std::string::npos);
    EXPECT_EQ(runHeld(8), 9);
    held.reset();
  });

  // ... and left so by its last borrower: the next one, of another thread,
  // has no transaction to end.
  x.Run([&] {
    held = Statement(f.get(), "begin");
    pid = Value(f.get(), "select pg_backend_pid()");
  });
  Terminate(*admin, pid);
  x.Run([&] {
    EXPECT_THROW(Value(f.get(), "select 1"), Error);
    held.reset();
  });
  Worker y;
  y.Run([&] { EXPECT_EQ(Value(f.get(), "select 2"), "2"); });
}

TEST_F(PoolFaults, TheLastBorrowerLeavesNoTransactionBehind) {
  const ComPtr<ProbeFactory> f = Make();
  ScratchSchema schema;
  const std::string table = schema.name() + ".t";
  Exec(schema.admin(), "create table " + table + " (a integer)");
  Worker x, y;
  x.Run([&] {
    std::unique_ptr<TPoolQuery> q = Statement(f.get(), "begin");
    Statement(f.get(), "insert into " + table + " values (1)");
    EXPECT_THROW(Statement(f.get(), "selec 1"), Error);  // the transaction is aborted
  });
  y.Run([&] { EXPECT_EQ(Value(f.get(), "select 1"), "1"); });  // the same connection, clean

  x.Run([&] {
    std::unique_ptr<TPoolQuery> outer = f->CreateUniQuery(1);
    Statement(f.get(), "begin");
    Statement(f.get(), "insert into " + table + " values (2)");
    // Not the last borrowing: the transaction stays open for the thread.
    EXPECT_EQ(Value(f.get(), "select count(*) from " + table), "1");
  });
  y.Run([&] { EXPECT_EQ(Value(f.get(), "select count(*) from " + table), "0"); });
  EXPECT_EQ(Column(schema.admin(), "select count(*) from " + table), std::vector<std::string>{"0"});

  x.Run([&] {
    std::unique_ptr<TPoolQuery> outer = f->CreateUniQuery(1);
    Statement(f.get(), "begin");
    Statement(f.get(), "insert into " + table + " values (3)");
    Statement(f.get(), "commit");
  });
  EXPECT_EQ(Column(schema.admin(), "select a from " + table), std::vector<std::string>{"3"});
}

TEST_F(PoolFaults, ABackendKilledRightAfterUseFailsNoStatement) {
  const ComPtr<ProbeFactory> f = Make();
  const std::unique_ptr<dac::Connection> admin = AdminConnection();
  std::string pid = Value(f.get(), "select pg_backend_pid()");
  for (int round = 0; round < 5; ++round) {
    Terminate(*admin, pid);
    const std::string next = Value(f.get(), "select pg_backend_pid()");
    EXPECT_NE(next, pid);
    pid = next;
  }
}

// Runs f on a thread of its own and waits for it at most `limit`; when it
// has not returned by then, `unblock` ends what it waits for and the test
// fails. Never a measure of speed: a guard against waiting for ever.
bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& f, const std::function<void()>& unblock) {
  std::future<void> done = std::async(std::launch::async, f);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  unblock();
  done.wait();
  return false;
}

TEST_F(PoolFaults, AServerThatStopsAnsweringTimesOutAndCloseCutsWhatIsInFlight) {
  auto relay = std::make_unique<testsupport::FreezingRelay>(PgEnv("VELKOR_PG_HOST"),
                                                              std::stoi(PgEnv("VELKOR_PG_PORT")));
  const std::string server = "127.0.0.1:" + std::to_string(relay->Port());
  const ComPtr<ProbeFactory> limited =
      MakeFactory(registry_, testsupport::PgParamText("SQLLOG=NO\nStatementTimeout=1\n", "\n", server));
  const ComPtr<ProbeFactory> patient =
      MakeFactory(registry_, testsupport::PgParamText("SQLLOG=NO\n", "\n", server));
  Worker x, y;
  x.Run([&] { EXPECT_EQ(Value(limited.get(), "select 1"), "1"); });
  y.Run([&] { EXPECT_EQ(Value(patient.get(), "select 1"), "1"); });

  // The server keeps its own timeout: a long statement fails and the
  // connection stays.
  x.Run([&] {
    const std::string e = ErrorText([&] { Statement(limited.get(), "select pg_sleep(30)"); });
    EXPECT_NE(e.find("57014"), std::string::npos) << e;
    EXPECT_EQ(Value(limited.get(), "select 2"), "2");
  });

  relay->Freeze();
  const auto unblock = [&] { relay.reset(); };
  std::string timedOut;
  EXPECT_TRUE(ReturnsWithin(60s, [&] { x.Run([&] { timedOut = ErrorText([&] { Value(limited.get(), "select 3"); }); }); },
                            unblock));
  EXPECT_NE(timedOut.find("timeout"), std::string::npos) << timedOut;

  // No timeout there: Close from another thread cuts the statement off.
  std::future<std::string> inFlight = std::async(std::launch::async, [&] {
    std::string e;
    y.Run([&] { e = ErrorText([&] { Value(patient.get(), "select 4"); }); });
    return e;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(ReturnsWithin(60s, [&] { EXPECT_EQ(patient->Close(), S_OK); }, unblock));
  EXPECT_NE(inFlight.get().find("connection is closed"), std::string::npos);
  EXPECT_EQ(PoolReport(patient.get()), "==================\r\nConnection count: 0");
}

}  // namespace
}  // namespace velkor::test
