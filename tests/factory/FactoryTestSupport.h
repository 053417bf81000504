// Shared pieces of the factory tests: a stand-in for the database set, a
// factory that shows its protected state, and plain connections to the test
// cluster (eval "$(scripts/pg start)") for looking at the server directly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "factory/ModuleState.h"
#include "factory/TPgDatabaseFactory.h"
#include "factory/TPoolQuery.h"
#include "platform/Platform.h"
#include "support/PgTestServer.h"
#include "util/ComObject.h"
#include "util/Error.h"
#include "util/TText.h"
#include "util/TTextList.h"

namespace velkor::test {

using testsupport::PgEnv;

// Fails the test at once when the test cluster is not described.
#define VELKOR_REQUIRE_PG() ASSERT_NO_THROW(::velkor::testsupport::PgServer())

// The parameter lines that reach the test cluster.
inline std::string PgParams() { return testsupport::PgParamText({}, "\n"); }

inline ITextList ParamList(const std::string& text) {
  TText buffer;
  buffer.Assign(text.c_str());
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(buffer);
  return list;
}

// The set as far as factories use it: the sweep list and FindFactory over
// the factories a test registers.
class FakeRegistry final : public TFactoryRegistry {
 public:
  void AppendFactory(TSqlDatabaseFactory* Factory) override {
    std::lock_guard lock(mutex_);
    swept_.push_back(Factory);
  }
  void RemoveFactory(TSqlDatabaseFactory* Factory) override {
    std::lock_guard lock(mutex_);
    const auto it = std::find(swept_.begin(), swept_.end(), Factory);
    if (it != swept_.end()) swept_.erase(it);
  }
  bool FindFactory(const TText& Ident, ComPtr<IInternalFactory>& Factory) override {
    GUID ident{};
    if (!Ident.GetGUID(ident)) return false;
    for (const auto& f : registered_) {
      if (f->SameIdent(ident)) {
        Factory = ComPtr<IInternalFactory>(f.get());
        return true;
      }
    }
    return false;
  }

  void Register(TSqlDatabaseFactory* Factory) { registered_.emplace_back(Factory); }
  bool Swept(const TSqlDatabaseFactory* Factory) {
    std::lock_guard lock(mutex_);
    return std::find(swept_.begin(), swept_.end(), Factory) != swept_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<TSqlDatabaseFactory*> swept_;
  std::vector<ComPtr<TSqlDatabaseFactory>> registered_;
};

// A PostgreSQL factory with its protected state in view, whose next
// connection setups can be made to fail.
class ProbeFactory final : public TPgDatabaseFactory {
 public:
  using TPgDatabaseFactory::TPgDatabaseFactory;
  using TSqlDatabaseFactory::ExecuteStatement;
  using TSqlDatabaseFactory::FAliasName;
  using TSqlDatabaseFactory::FLogBlobs;
  using TSqlDatabaseFactory::FPings;
  using TSqlDatabaseFactory::FServer;
  using TSqlDatabaseFactory::FSQLLogFile;
  using TSqlDatabaseFactory::FSQLLogPath;
  using TSqlDatabaseFactory::FUseOle;

  std::unique_ptr<TPoolConnection> SetupConnection() override {
    if (failSetups > 0) {
      --failSetups;
      throw Error("setup refused by the test");
    }
    return TPgDatabaseFactory::SetupConnection();
  }
  void BaseFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) {
    TSqlDatabaseFactory::GetFieldTypeSQL(TypeCode, Size, Text);
  }

  int failSetups = 0;  // the test's thread only
};

// The session classes live in a layer above the factory tests: the test
// factories' session maker records whom it was asked for and makes none.
struct SessionRequest {
  TSqlDatabaseFactory* factory = nullptr;
  int32_t userID = 0;
};
inline thread_local SessionRequest LastSessionRequest;

inline ISqlDatabase* RecordSessionRequest(TSqlDatabaseFactory* Factory, int32_t UserID) {
  LastSessionRequest = {Factory, UserID};
  throw Error("the factory tests make no sessions");
}

inline constexpr TFactoryClasses kTestClasses{&RecordSessionRequest, &TPoolQuery::CreatePlain};

inline ComPtr<ProbeFactory> MakeFactory(TFactoryRegistry& registry, const std::string& params,
                                        const TFactoryClasses& classes = kTestClasses) {
  return ComPtr<ProbeFactory>(new ProbeFactory(&registry, ParamList(params), classes));
}

inline std::string PoolReport(ISqlDatabaseFactory* factory) {
  IVariant* text = nullptr;
  if (factory->GetConnectionInfo(&text) != S_OK) throw std::runtime_error("GetConnectionInfo failed");
  int32_t size = 0;
  text->GetString(nullptr, &size, 0);
  std::string report(static_cast<size_t>(size), '\0');
  text->GetString(report.data(), &size, 0);
  text->Release();
  report.resize(static_cast<size_t>(size));
  return report;
}

// A plain connection to the test cluster, outside every pool.
inline std::unique_ptr<dac::Connection> AdminConnection() {
  auto c = testsupport::PgConnection();
  c->Connect();
  return c;
}

// The first column of every row of a statement, as text.
inline std::vector<std::string> Column(dac::Connection& connection, const std::string& sql) {
  dac::Query query;
  query.SetConnection(&connection);
  query.SetSQL(sql);
  query.Execute();
  std::vector<std::string> values;
  if (!query.Active()) return values;
  for (query.First(); !query.Eof(); query.Next()) values.push_back(query.GetField(0).AsString());
  return values;
}

inline void Exec(dac::Connection& connection, const std::string& sql) { Column(connection, sql); }

// A schema of its own for one test, dropped with everything in it.
class ScratchSchema {
 public:
  ScratchSchema() : admin_(AdminConnection()) {
    name_ = "vf_" + std::to_string(std::random_device{}());
    Exec(*admin_, "create schema " + name_);
  }
  ~ScratchSchema() {
    try {
      Exec(*admin_, "drop schema " + name_ + " cascade");
    } catch (const Error& e) {
      ADD_FAILURE() << "dropping " << name_ << ": " << e.what();
    }
  }
  const std::string& name() const { return name_; }
  dac::Connection& admin() { return *admin_; }

 private:
  std::unique_ptr<dac::Connection> admin_;
  std::string name_;
};

// One thread of its own that runs the tasks it is given, one at a time;
// Run waits for the task and rethrows what it raised.
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Run(const std::function<void()>& task) {
    std::packaged_task<void()> packaged(task);
    std::future<void> done = packaged.get_future();
    {
      std::lock_guard lock(mutex_);
      task_ = std::move(packaged);
    }
    wake_.notify_all();
    done.get();
  }
  uint32_t ThreadID() {
    uint32_t id = 0;
    Run([&] { id = platform::CurrentThreadID(); });
    return id;
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || task_.valid(); });
      if (!task_.valid()) return;
      std::packaged_task<void()> task = std::move(task_);
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::packaged_task<void()> task_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace velkor::test
