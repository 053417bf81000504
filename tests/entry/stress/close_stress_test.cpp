// Eight host threads run statements through one factory of the set while
// another thread closes that factory, closes every factory, reads the pool
// report and makes new factories, all at once and over and over. Nothing
// may crash, race (run under TSan) or fail with anything but "connection is
// closed"; afterwards every object is gone. A few seconds by default;
// VELKOR_STRESS_SECONDS=60 runs the minute.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entry/TSqlDatabaseSet.h"
#include "factory/ModuleState.h"
#include "support/PgTestServer.h"

namespace velkor {
namespace {

template <class T>
struct Released {
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <class T>
using Ref = std::unique_ptr<T, Released<T>>;

std::chrono::seconds StressTime() {
  const char* text = std::getenv("VELKOR_STRESS_SECONDS");
  return std::chrono::seconds(text && std::atoi(text) > 0 ? std::atoi(text) : 3);
}

std::string LastError(ISqlQuery& q) {
  IVariant* value = nullptr;
  Ref<IVariant> free;
  if (q.CreateVariant(&value) != S_OK) return "no variant";
  free.reset(value);
  if (q.GetLastError(&value) != S_OK) return "no error text";
  int32_t size = 0;
  value->GetString(nullptr, &size, 0);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  value->GetString(text.data(), &size, 0);
  text.resize(static_cast<size_t>(size));
  return text;
}

class Outcomes {
 public:
  void Ran() { ++ran_; }
  // A failure is fine when a Close cut it off; anything else is kept.
  void Failed(const std::string& error) {
    if (error.find("connection is closed") != std::string::npos) return;
    std::lock_guard lock(mutex_);
    if (unexpected_.size() < 5) unexpected_.push_back(error);
  }
  int ran() const { return ran_; }
  std::vector<std::string> unexpected() {
    std::lock_guard lock(mutex_);
    return unexpected_;
  }

 private:
  std::atomic<int> ran_{0};
  std::mutex mutex_;
  std::vector<std::string> unexpected_;  // guarded by mutex_
};

// One host thread: its own session, statements of every kind it uses.
void Host(ISqlDatabaseFactory& factory, int id, const std::atomic<bool>& stop, Outcomes& outcomes) {
  ISqlDatabase* raw = nullptr;
  ASSERT_EQ(factory.CreateSession(&raw, id), S_OK);
  const Ref<ISqlDatabase> session(raw);
  for (int round = 0; !stop; ++round) {
    ISqlQuery* q = nullptr;
    const HRESULT made = session->CreateQuery(&q);  // on failure, an object that carries the error
    const Ref<ISqlQuery> query(q);
    if (!query) {
      outcomes.Failed("no query object");
      continue;
    }
    if (made != S_OK) {
      outcomes.Failed(LastError(*query));
      continue;
    }
    const std::string sql = "select i from generate_series(1, " + std::to_string(1 + round % 300) + ") i";
    query->SetUniDirectional(round % 3 == 0 ? 1 : 0);
    int32_t done = 0;
    if (query->RunSQL(sql.c_str(), 0, &done) != S_OK) {
      outcomes.Failed(LastError(*query));
      continue;
    }
    int rows = 0;
    for (int more = query->First(); more && rows < 50; more = query->Next()) ++rows;
    const std::string error = LastError(*query);
    if (error.empty()) {
      outcomes.Ran();
    } else {
      outcomes.Failed(error);
    }
  }
}

TEST(Stress, StatementsWhileFactoriesAreClosedReportedAndMade) {
  const std::string params =
      testsupport::PgParamText("ACCESSORIAL=YES\r\nCHECK SESSION TIME=1\r\nSQLLOG=NO\r\n");
  const int32_t connections = LiveConnections, queries = LiveQueries, sessions = LiveSessions;
  ComPtr<TSqlDatabaseSet> set(new TSqlDatabaseSet);
  ISqlDatabaseFactory* raw = nullptr;
  IVariant* info = nullptr;
  ASSERT_EQ(set->CreateFactory(params.c_str(), &raw, &info), S_OK);
  info->Release();
  const Ref<ISqlDatabaseFactory> factory(raw);

  std::atomic<bool> stop{false};
  Outcomes outcomes;
  std::vector<std::thread> hosts;
  for (int id = 1; id <= 8; ++id) hosts.emplace_back([&, id] { Host(*factory, id, stop, outcomes); });
  int made = 0;
  const auto end = std::chrono::steady_clock::now() + StressTime();
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    switch (round % 4) {
      case 0:
        EXPECT_EQ(factory->Close(), S_OK);
        break;
      case 1:
        EXPECT_EQ(set->CloseAll(), S_OK);
        break;
      case 2: {
        IVariant* report = nullptr;
        EXPECT_EQ(factory->GetConnectionInfo(&report), S_OK);
        if (report) report->Release();
        break;
      }
      default: {
        ISqlDatabaseFactory* other = nullptr;
        IVariant* ident = nullptr;
        if (set->CreateFactory(params.c_str(), &other, &ident) == S_OK) ++made;
        if (other) other->Release();
        if (ident) ident->Release();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  for (std::thread& h : hosts) h.join();

  EXPECT_GT(outcomes.ran(), 0);
  EXPECT_GT(made, 0);
  for (const std::string& e : outcomes.unexpected()) ADD_FAILURE() << e;
  EXPECT_EQ(set->CloseAll(), S_OK);
  EXPECT_EQ(LiveQueries, queries);
  EXPECT_EQ(LiveSessions, sessions);
  EXPECT_EQ(LiveConnections, connections);
}

}  // namespace
}  // namespace velkor
