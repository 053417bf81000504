/*
 * Checks the database set against a provider table of fake dialects whose factories fail on
 * purpose and never reach a server. FailingFactory throws from the step its maker picks, and
 * counts live instances in a shared atomic. That count lets each failure test prove that a refused
 * or failed CreateFactory destroyed whatever it built. Failures must still hand back the thrown
 * message as a text variant. The SetTest fixture snapshots the module-wide counters and log window
 * when it is built, and puts them back after each test, because several tests overwrite them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "entry/TSqlDatabaseSet.h"
#include "factory/ModuleState.h"
#include "factory/TSqlDatabaseFactory.h"
#include "util/Error.h"

namespace velkor {
namespace {

// A dialect that fails where the test says; it never reaches a server.
class FailingFactory final : public TSqlDatabaseFactory {
 public:
  // Prepare makes PrepareDatabase throw; Connect keeps PrepareDatabase quiet so that the throwing
  // SetupConnection decides the outcome.
  enum class Step { Prepare, Connect };

  FailingFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses, Step Failing)
      : TSqlDatabaseFactory(ADbSet, std::move(AParams), AClasses), failing_(Failing) {
    // Paired with the decrement in the private destructor, so alive returns to 0 only when every
    // factory made by the makers has been released.
    ++alive;
  }

  std::unique_ptr<TPoolConnection> SetupConnection() override {
    // Throws whatever the step is. The PrepareFails case still expects the prepare message, so on
    // that path the set must hit PrepareDatabase's error first.
    throw Error("connection to db1:5432 refused for user \"sa\"");
  }
  void PrepareDatabase() override {
    if (failing_ == Step::Prepare) throw Error("cannot create \xC1\xC4.fdb");
  }
  // Fixed answers that only satisfy the abstract hooks.
  bool ObjectExists(const char*, int32_t, int32_t) override { return false; }
  bool CreateGenerator(const char*, int32_t&, int32_t) override { return false; }
  int32_t GenerateKey(const char*, int32_t, int32_t) override { return 0; }

  // Static and atomic because the concurrent test builds factories from four threads and reads the
  // count after joining them.
  static inline std::atomic<int> alive{0};

 private:
  // Private, so instances can end only through their reference count, never through delete by a
  // caller or on the stack.
  ~FailingFactory() override { --alive; }
  Step failing_;
};

ComPtr<TSqlDatabaseFactory> MakePrepareFails(TFactoryRegistry* ADbSet, ITextList AParams,
                                             const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(
      new FailingFactory(ADbSet, std::move(AParams), AClasses, FailingFactory::Step::Prepare));
}
ComPtr<TSqlDatabaseFactory> MakeConnectFails(TFactoryRegistry* ADbSet, ITextList AParams,
                                             const TFactoryClasses& AClasses) {
  return ComPtr<TSqlDatabaseFactory>(
      new FailingFactory(ADbSet, std::move(AParams), AClasses, FailingFactory::Step::Connect));
}
// Throws before any factory exists. The set must still return this text as the failure info.
ComPtr<TSqlDatabaseFactory> MakeNothing(TFactoryRegistry*, ITextList, const TFactoryClasses&) {
  throw Error("no log directory \"x:\"");
}

// Lookup by name ignores case: "provider=notlanded" reaches NotLanded and "DRIVER
// NAME=connectfails" reaches ConnectFails. The null maker of NotLanded makes CreateFactory fail
// with no info text at all.
const TProviderRow kTestProviders[] = {
    {"PrepareFails", &MakePrepareFails, {}},
    {"ConnectFails", &MakeConnectFails, {}},
    {"MakerFails", &MakeNothing, {}},
    {"NotLanded", nullptr, {}},
};

// Two-call read: a null buffer asks for the length, then a buffer one byte longer holds the
// terminator. For "SqlDb: 0, Conns: 0, Query: 0", size is 28, the buffer is 29 bytes, and it is
// trimmed back to 28.
std::string TextOf(IVariant* value) {
  int32_t size = 0;
  EXPECT_EQ(value->GetString(nullptr, &size, 0), S_OK);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  // An empty value needs no second call; the resize below leaves an empty string.
  if (size > 0) {
    EXPECT_EQ(value->GetString(text.data(), &size, 0), S_OK);
  }
  text.resize(static_cast<size_t>(size));
  return text;
}

// Restores the module-wide counters and log window a test changes.
class SetTest : public testing::Test {
 protected:
  void TearDown() override {
    LiveSessions = sessions_;
    LiveConnections = connections_;
    LiveQueries = queries_;
    LogWindow = window_;
  }

  ComPtr<TSqlDatabaseSet> set{new TSqlDatabaseSet(kTestProviders)};

 private:
  // Initialised when the fixture is constructed, before the test body, so these hold the values
  // from before any test writes.
  int32_t sessions_ = LiveSessions, connections_ = LiveConnections, queries_ = LiveQueries;
  uintptr_t window_ = LogWindow;
};

TEST_F(SetTest, FixedAndReservedOperations) {
  EXPECT_EQ(set->GetStamp(), 0x049AC182);
  EXPECT_EQ(set->ReservedOp2(1, 2), E_FAIL);
  EXPECT_EQ(set->ReservedOp4(1, 2, 3, 4), E_NOTIMPL);
  EXPECT_EQ(set->ReservedOp5(1, 2, 3, 4), E_FAIL);
  EXPECT_EQ(set->ReservedOp6(1, 2, 3), E_FAIL);
  EXPECT_EQ(set->ReservedOp7(1, 2, 3, 4, 5), E_FAIL);
  EXPECT_EQ(set->ReservedOp8(1, 2, 3, 4), E_FAIL);
  EXPECT_EQ(set->ReservedOp10(1, 2), E_NOTIMPL);
  EXPECT_EQ(set->ReservedOp11(1), E_FAIL);
}

// Adopt takes over the single reference CreateVariant hands out without adding one. AddRef
// therefore reports 2, and the Release right after returns the count to Adopt's one.
TEST_F(SetTest, CreateVariantHandsOutAnEmptyValue) {
  IVariant* value = nullptr;
  ASSERT_EQ(set->CreateVariant(&value), S_OK);
  auto ref = ComPtr<IVariant>::Adopt(value);
  EXPECT_EQ(value->IsNull(), kTrue);
  EXPECT_EQ(value->GetDataType(), 0);
  EXPECT_EQ(value->AddRef(), 2u);
  value->Release();
  EXPECT_EQ(set->CreateVariant(nullptr), E_FAIL);
}

// The text is built from the three module counters in the order sessions, connections, queries.
// The third case shows extreme int32 values printed signed and unchanged.
TEST_F(SetTest, StatusTextShowsTheCounters) {
  struct Case {
    int32_t sessions, connections, queries;
    const char* text;
  };
  const Case cases[] = {
      {2, 1, 0, "SqlDb: 2, Conns: 1, Query: 0"},
      {0, 0, 0, "SqlDb: 0, Conns: 0, Query: 0"},
      {-1, 2147483647, -2147483647 - 1, "SqlDb: -1, Conns: 2147483647, Query: -2147483648"},
  };
  for (const Case& c : cases) {
    LiveSessions = c.sessions;
    LiveConnections = c.connections;
    LiveQueries = c.queries;
    IVariant* text = nullptr;
    // The second argument (99) has no effect on the text.
    ASSERT_EQ(set->GetStatusText(0, 99, &text), S_OK);
    auto ref = ComPtr<IVariant>::Adopt(text);
    EXPECT_EQ(TextOf(text), c.text);
    EXPECT_EQ(text->GetDataType(), 10);
  }
  // Non-null sentinel: unlike CreateFactory, GetStatusText leaves the out pointer as it was when
  // it refuses a nonzero first argument.
  auto* untouched = reinterpret_cast<IVariant*>(0x5A5A);
  IVariant* text = untouched;
  EXPECT_EQ(set->GetStatusText(1, 0, &text), E_FAIL);
  EXPECT_EQ(set->GetStatusText(-1, 0, &text), E_FAIL);
  EXPECT_EQ(text, untouched);
  EXPECT_EQ(set->GetStatusText(0, 0, nullptr), E_FAIL);
}

TEST_F(SetTest, CountersAreStoredWhereAddressed) {
  LiveConnections = 3;
  LiveSessions = 4;
  LiveQueries = 5;
  int32_t connections = 0, sessions = 0, queries = 0;
  // Out parameters come in the order connections, sessions, queries, which differs from the status
  // text. A null pointer is skipped and the call still succeeds.
  EXPECT_EQ(set->GetCounters(&connections, &sessions, &queries), S_OK);
  EXPECT_EQ(connections, 3);
  EXPECT_EQ(sessions, 4);
  EXPECT_EQ(queries, 5);
  sessions = -9;
  EXPECT_EQ(set->GetCounters(&connections, nullptr, &queries), S_OK);
  EXPECT_EQ(sessions, -9);
  EXPECT_EQ(set->GetCounters(nullptr, nullptr, nullptr), S_OK);
}

TEST_F(SetTest, LogWindowThroughTheLoggerInterface) {
  ISQLWindowLogger* logger = nullptr;
  ASSERT_EQ(set->QueryInterface(&IID_ISQLWindowLogger, reinterpret_cast<void**>(&logger)), S_OK);
  auto loggerRef = ComPtr<ISQLWindowLogger>::Adopt(logger);
  VelkorLogWindow window{};
  // The window is stored as a plain address in the module-wide LogWindow; 0 clears it.
  EXPECT_EQ(logger->SetLogWindow(reinterpret_cast<uintptr_t>(&window)), S_OK);
  EXPECT_EQ(LogWindow.load(), reinterpret_cast<uintptr_t>(&window));
  EXPECT_EQ(logger->SetLogWindow(0), S_OK);
  EXPECT_EQ(LogWindow.load(), 0u);

  // One identity: the base interface of either face is the set's.
  void* fromSet = nullptr;
  void* fromLogger = nullptr;
  ASSERT_EQ(set->QueryInterface(&IID_IUnknown, &fromSet), S_OK);
  ASSERT_EQ(logger->QueryInterface(&IID_IUnknown, &fromLogger), S_OK);
  EXPECT_EQ(fromSet, fromLogger);
  EXPECT_EQ(fromSet, static_cast<ISqlDatabaseSet*>(set.get()));
  // Each QueryInterface above added a reference, so both are released here.
  static_cast<IUnknown*>(fromSet)->Release();
  static_cast<IUnknown*>(fromLogger)->Release();
  // Starts pointing at itself, so the check below can see that a refused query writes null.
  void* none = &none;
  EXPECT_EQ(set->QueryInterface(&IID_ISqlDatabaseFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SetTest, CreateFactoryRefusesWithoutMakingAnything) {
  struct Case {
    const char* name;
    const char* params;
  };
  const Case cases[] = {
      {"NullText", nullptr},
      {"EmptyText", ""},
      {"UnknownProvider", "Provider=Oracle\r\nServer=db1"},
      {"NoProviderName", "Server=db1\r\nDataBase=x"},
      {"EmptyProviderAndDriver", "Provider=\r\nDRIVER NAME="},
      {"ProviderNotLanded", "provider=notlanded"},
  };
  // Each refusal must null both out pointers even though they start at a non-null sentinel. The
  // info is null here because there is no message to report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* sentinel = reinterpret_cast<ISqlDatabaseFactory*>(0x5A5A);
    ISqlDatabaseFactory* factory = sentinel;
    IVariant* info = reinterpret_cast<IVariant*>(0x5A5A);
    EXPECT_EQ(set->CreateFactory(c.params, &factory, &info), E_FAIL);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(info, nullptr);
  }
  ISqlDatabaseFactory* factory = nullptr;
  IVariant* info = nullptr;
  // Either null out pointer fails the call. The alive and FactoryCount checks show that no factory
  // outlives these calls.
  EXPECT_EQ(set->CreateFactory("Provider=PrepareFails", nullptr, &info), E_FAIL);
  EXPECT_EQ(set->CreateFactory("Provider=PrepareFails", &factory, nullptr), E_FAIL);
  EXPECT_EQ(FailingFactory::alive, 0);
  EXPECT_EQ(set->FactoryCount(), 0);
}

TEST_F(SetTest, FailedFactoryLeavesItsMessageAndNothingElse) {
  struct Case {
    const char* params;
    const char* message;
  };
  const Case cases[] = {
      {"Provider=PrepareFails\r\nCHECK SESSION TIME=1", "cannot create \xC1\xC4.fdb"},
      {"DRIVER NAME=connectfails", "connection to db1:5432 refused for user \"sa\""},
      {"Provider=MakerFails", "no log directory \"x:\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    ISqlDatabaseFactory* factory = reinterpret_cast<ISqlDatabaseFactory*>(0x5A5A);
    IVariant* info = nullptr;
    EXPECT_EQ(set->CreateFactory(c.params, &factory, &info), E_FAIL);
    EXPECT_EQ(factory, nullptr);
    ASSERT_NE(info, nullptr);
    auto ref = ComPtr<IVariant>::Adopt(info);
    EXPECT_EQ(TextOf(info), c.message);
    EXPECT_EQ(info->GetDataType(), 10);
    EXPECT_EQ(FailingFactory::alive, 0);
    EXPECT_EQ(set->FactoryCount(), 0);
  }
}

TEST_F(SetTest, ConcurrentFailingCreatesLeaveNoFactory) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // 4 threads × 50 calls must give exactly 200 failures. The parameter text uses a bare "\n"
  // separator instead of "\r\n".
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        ISqlDatabaseFactory* factory = nullptr;
        IVariant* info = nullptr;
        if (set->CreateFactory("Provider=PrepareFails\nCHECK SESSION TIME=2", &factory, &info) == E_FAIL)
          ++failures;
        // A failed create may still hand out an info variant, and each one must be released.
        if (info) info->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 200);
  EXPECT_EQ(FailingFactory::alive, 0);
  EXPECT_EQ(set->FactoryCount(), 0);
}

TEST_F(SetTest, FindFactoryRefusesTextsThatAreNoIdentifier) {
  ComPtr<IInternalFactory> found;
  // On a set with no factories, every text is refused, including a well-formed identifier that no
  // factory carries, and found stays empty.
  for (const char* ident : {"", "{00000000-0000-0000-0000-000000000000}", "not a guid",
                            "{2BDD897C-BCA7-458C-BC5F-AAF624B3D542}"}) {
    TText text;
    text.Assign(ident);
    EXPECT_FALSE(set->FindFactory(text, found)) << ident;
    EXPECT_FALSE(found);
  }
}

// With nothing to close, CloseAll still reports S_OK.
TEST_F(SetTest, CloseAllWithoutFactories) { EXPECT_EQ(set->CloseAll(), S_OK); }

}  // namespace
}  // namespace velkor
