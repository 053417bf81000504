// Factories as log databases of other factories, on each kind of log
// database: the tables made once, configurations and records stored exactly
// with their own IDs, many writers at once; and (on PostgreSQL) the
// attachments that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogDatabases.h"
#include "factory/FactoryTestSupport.h"
#include "platform/Platform.h"
#include "sqllog/LogQueries.h"
#include "support/TempDir.h"
#include "util/Win1251.h"

namespace velkor::test {
namespace {

// The factory classes handed to every factory these tests make, both the log databases and the
// factories that log into them.
inline constexpr TFactoryClasses kLogClasses{&RecordSessionRequest, &CreatePoolQuery};

using Cells = std::vector<std::optional<std::string>>;

// Copies the factory's Ident through a TLocalText into a std::string; Attach names a log database
// by this text.
template <class F>
std::string IdentText(const ComPtr<F>& Factory) {
  TLocalText<64> text;
  text.Assign(Factory->Ident());
  return std::string(text.View());
}

// Returns SetLogDatabase's own result: the tests expect S_OK when the attachment is taken and
// S_FALSE when it is refused.
template <class F, class L>
HRESULT Attach(const ComPtr<F>& Factory, const ComPtr<L>& LogDatabase) {
  return Factory->SetLogDatabase(IdentText(LogDatabase).c_str());
}

template <class F>
std::string ErrorText(const ComPtr<F>& Factory) {
  IVariant* value = nullptr;
  if (Factory->GetErrorText(&value) != S_OK) return "<none>";
  // Adopted so the variant is released on every return below.
  ComPtr<IVariant> owned = ComPtr<IVariant>::Adopt(value);
  int32_t size = 0;
  // With a null buffer the call only reports the size the text needs.
  value->GetString(nullptr, &size, 0);
  std::string text(static_cast<size_t>(size), '\0');
  value->GetString(text.data(), &size, 0);
  // Trimmed to the size the second call reports, which may be shorter than the buffer made from
  // the first.
  text.resize(static_cast<size_t>(size));
  return text;
}

// The config's ID, 0 when registration fails; the same name gives back the same ID.
template <class F>
int32_t Register(const ComPtr<F>& LogDatabase, const std::string& Name) {
  TText text;
  text.Add(Name);
  return LogDatabase->RegisterLogConfig(text);
}

// The new record's ID, 0 when the write fails.
template <class F>
int32_t Write(const ComPtr<F>& LogDatabase, const std::string& Text, int32_t CfgID, int32_t UserID, int32_t Flags) {
  TText text;
  text.Add(Text);
  return LogDatabase->WriteLogRecord(text, CfgID, UserID, Flags, 0);
}

// Names and texts that a statement pasted together would change or break.
const std::vector<std::string>& AwkwardTexts() {
  // Built once: quotes, a text shaped like an injection, Cyrillic in Win1251, CR LF and a ":n"
  // that reads like a parameter.
  static const std::vector<std::string> texts = {
      "plain", "O'Brien's log", "x' or '1'='1", Utf8ToWin1251("Журнал «дня» №5"),
      Utf8ToWin1251("select * from t where name = 'Ёлка'\r\n  and n = :n")};
  return texts;
}

// Factories of one test: the log database's and the logging ones, all
// known to the registry and closed before the database goes.
class LogTableTest {
 protected:
  // Runs after LogTables' members, db_ among them, are destroyed; that is why TearDown closes the
  // same factories first.
  ~LogTableTest() {
    for (auto& f : made_) f->Close();
  }

  // Registered so other factories can find it, and kept so the test's end closes it.
  ComPtr<TSqlDatabaseFactory> Keep(ComPtr<TSqlDatabaseFactory> Factory) {
    registry_.Register(Factory.get());
    made_.push_back(Factory);
    return Factory;
  }
  // A factory on the test cluster that logs every statement, configured as
  // Name; prepared as a log database would be.
  ComPtr<TSqlDatabaseFactory> Logging(const std::string& Name, const std::string& Extra = "ACCESSORIAL=YES\n") {
    // SQLLOG=full makes the factory log every statement; Extra defaults to ACCESSORIAL=YES, and
    // LogAttach passes a Schema line in its place.
    ComPtr<TSqlDatabaseFactory> f = Keep(TPgDatabaseFactory::Create(
        &registry_, ParamList(PgParams() + "SQLLOG=full\nIdentifier=" + Name + "\n" + Extra), kLogClasses));
    f->PrepareDatabase();
    return f;
  }

  FakeRegistry registry_;
  std::vector<ComPtr<TSqlDatabaseFactory>> made_;
};

class LogTables : public ::testing::TestWithParam<LogDatabaseKind>, public LogTableTest {
 protected:
  // The database must be open before LogFactory, which takes its parameters from db_->Params().
  void SetUp() override {
    db_ = GetParam().open();
    log_ = LogFactory();
  }
  // Closes the factories while db_ still exists.
  void TearDown() override {
    for (auto& f : made_) f->Close();
  }

  // Each call makes another factory on the same database, as the "other" factory in the first
  // test.
  ComPtr<TSqlDatabaseFactory> LogFactory() {
    ComPtr<TSqlDatabaseFactory> f = Keep(GetParam().make(&registry_, ParamList(db_->Params()), kLogClasses));
    f->PrepareDatabase();
    return f;
  }
  std::vector<std::vector<std::optional<std::string>>> Select(const std::string& SQL) {
    return Rows(db_->Admin(), SQL);
  }
  // Adds the kind's made objects and sorts, to match Objects(): Before {A, Z} with made {M} gives
  // {A, M, Z}; a kind with empty made leaves Before unchanged.
  std::vector<std::string> ObjectsAfterFirstRegistration(std::vector<std::string> Before) {
    Before.insert(Before.end(), GetParam().made.begin(), GetParam().made.end());
    std::sort(Before.begin(), Before.end());
    return Before;
  }

  std::unique_ptr<LogDatabase> db_;
  ComPtr<TSqlDatabaseFactory> log_;
};

TEST_P(LogTables, FirstRegistrationMakesTheTablesAndNothingMoreAfterIt) {
  const std::vector<std::string> made = ObjectsAfterFirstRegistration(db_->Objects());
  const int32_t first = Register(log_, "first");
  ASSERT_NE(first, 0) << ErrorText(log_);
  EXPECT_EQ(db_->Objects(), made);
  // A repeated name adds no row: IDs run first, first+1, first+2, and SQLLogCfg ends with 3 rows
  // across both factories.
  EXPECT_EQ(Register(log_, "first"), first);
  EXPECT_EQ(Register(log_, "second"), first + 1);
  // Another factory on the same database finds the tables and the names.
  ComPtr<TSqlDatabaseFactory> other = LogFactory();
  EXPECT_EQ(Register(other, "first"), first);
  EXPECT_EQ(Register(other, "third"), first + 2);
  EXPECT_EQ(db_->Objects(), made);
  EXPECT_EQ(Select("select ID from SQLLogCfg").size(), 3u);
}

// Each text is stored both as a config name and as a record's query and read back cell for cell.
TEST_P(LogTables, NamesAndRecordTextsAreStoredExactly) {
  for (const std::string& text : AwkwardTexts()) {
    const int32_t cfg = Register(log_, text);
    ASSERT_NE(cfg, 0) << text;
    EXPECT_EQ(Register(log_, text), cfg) << text;
    EXPECT_EQ(Select("select CfgName from SQLLogCfg where ID = " + std::to_string(cfg)), (std::vector<Cells>{{text}}));
    const int32_t id = Write(log_, text, cfg, 1, 1);
    ASSERT_NE(id, 0) << text;
    EXPECT_EQ(Select("select Query from SQLLogDB where ID = " + std::to_string(id)), (std::vector<Cells>{{text}}));
  }
}

TEST_P(LogTables, RecordRowHoldsItsValuesAndNoElapsedUntilTheUpdate) {
  const int32_t cfg = Register(log_, "rows");
  // Flags -1 must come back as "-1"; Elapsed stays null until UpdateLogElapsed sets it.
  const int32_t first = Write(log_, "insert into t values (1)", cfg, 7, -1);
  const int32_t second = Write(log_, "select 2", cfg, 8, 2);
  ASSERT_NE(first, 0);
  EXPECT_NE(second, first);
  // The writing thread's ID, cast to int32_t as the Thread column holds it.
  const std::string thread = std::to_string(static_cast<int32_t>(platform::CurrentThreadID()));
  const auto row = [&](int32_t id) {
    return Select("select CfgID, Thread, UserID, Flags, Elapsed, Query from SQLLogDB where ID = " + std::to_string(id));
  };
  EXPECT_EQ(row(first), (std::vector<Cells>{{std::to_string(cfg), thread, "7", "-1", std::nullopt,
                                             "insert into t values (1)"}}));
  // Every row gets a TimeOf when it is written.
  EXPECT_EQ(Select("select count(*) from SQLLogDB where TimeOf is null"), (std::vector<Cells>{{"0"}}));

  log_->UpdateLogElapsed(first, 1500);
  EXPECT_EQ(row(first).at(0).at(4), "1500");
  // The update touches only the row whose ID it names.
  EXPECT_EQ(row(second).at(0).at(4), std::nullopt);
}

TEST_P(LogTables, RowIDsTakenByAnotherWriterAreSkipped) {
  // Runs only where the log tables number rows themselves and the database refuses a duplicate ID.
  if (!GetParam().numbersRows || !GetParam().keysEnforced) GTEST_SKIP() << "IDs come from a generator or no key";
  const int32_t cfg = Register(log_, "shared");
  const int32_t first = Write(log_, "one", cfg, 0, 1);
  for (int32_t taken = first + 1; taken <= first + 3; ++taken) {
    // IDs first+1 to first+3 are taken behind the factory's back; with first = 10, rows 11, 12 and
    // 13 exist and "two" must land at 14.
    Exec(db_->Admin(), "insert into SQLLogDB (ID, Flags) values (" + std::to_string(taken) + ", 0)");
  }
  EXPECT_EQ(Write(log_, "two", cfg, 0, 1), first + 4);
  EXPECT_EQ(Select("select Query from SQLLogDB where ID = " + std::to_string(first + 4)),
            (std::vector<Cells>{{"two"}}));
}

TEST_P(LogTables, EightThreadsLogEveryStatementOnce) {
  ComPtr<TSqlDatabaseFactory> logging = Logging("eight");
  ASSERT_EQ(Attach(logging, log_), S_OK) << ErrorText(logging);
  // 8 threads of 25 statements give 200 texts; t*1000+i keeps them apart, since i stays below
  // 1000.
  constexpr int kThreads = 8, kStatements = 25;
  std::set<std::string> expected;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kStatements; ++i) expected.insert("select " + std::to_string(t * 1000 + i) + " as n");
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStatements; ++i) {
        std::unique_ptr<TPoolQuery> query = logging->CreateUniQuery(t);
        query->SetSQL("select " + std::to_string(t * 1000 + i) + " as n");
        query->Open();
      }
    });
  }
  for (std::thread& t : threads) t.join();

  // Registering "eight" again returns the ID already stored for that name, which every logged row
  // must carry.
  const std::string cfg = std::to_string(Register(log_, "eight"));
  std::set<std::string> texts, ids;
  for (const Cells& row : Select("select ID, CfgID, Query from SQLLogDB")) {
    EXPECT_EQ(row.at(1), cfg);
    // A repeated ID or text means a record was written twice.
    EXPECT_TRUE(ids.insert(row.at(0).value_or("")).second) << "ID twice: " << *row.at(0);
    EXPECT_TRUE(texts.insert(row.at(2).value_or("")).second) << "logged twice: " << *row.at(2);
  }
  EXPECT_EQ(texts, expected);
}

TEST_P(LogTables, TwoFactoriesRegisteringAtOnceMakeTheTablesOnce) {
  const std::vector<std::string> made = ObjectsAfterFirstRegistration(db_->Objects());
  ComPtr<TSqlDatabaseFactory> logging[] = {Logging("one"), Logging("two")};
  // Both threads wait here, so their attachments start together and race to make the tables.
  std::latch start(2);
  HRESULT status[2] = {E_FAIL, E_FAIL};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      status[i] = Attach(logging[i], log_);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(status[0], S_OK) << ErrorText(logging[0]);
  EXPECT_EQ(status[1], S_OK) << ErrorText(logging[1]);
  // The tables are made once, though both attachments succeed.
  EXPECT_EQ(db_->Objects(), made);
  EXPECT_NE(Register(log_, "one"), Register(log_, "two"));
}

// Each instance is named by its kind's name.
INSTANTIATE_TEST_SUITE_P(Kinds, LogTables, ::testing::ValuesIn(LogDatabaseKinds()),
                         [](const auto& info) { return info.param.name; });

// Attachments on a PostgreSQL log database: the ones that are refused.
class LogAttach : public ::testing::Test, public LogTableTest {
 protected:
  ComPtr<TSqlDatabaseFactory> LogDatabaseFactory(const std::string& Name) {
    // All factories share the scratch schema, so their log tables are the ones read from
    // schema_.name() below.
    return Logging(Name, "Schema=" + schema_.name() + "\n");
  }

  ScratchSchema schema_;
};

TEST_F(LogAttach, FactoriesThatWouldLogTheirOwnRecordsAreRefused) {
  ComPtr<TSqlDatabaseFactory> a = LogDatabaseFactory("a"), b = LogDatabaseFactory("b"), c = LogDatabaseFactory("c");
  // A factory may not log into itself.
  EXPECT_EQ(Attach(a, a), S_FALSE);
  EXPECT_NE(ErrorText(a).find("its own log database"), std::string::npos);
  EXPECT_EQ(ErrorText(a), "<none>");  // handed out once

  ASSERT_EQ(Attach(a, b), S_OK) << ErrorText(a);
  EXPECT_EQ(Attach(b, a), S_FALSE);
  EXPECT_NE(ErrorText(b).find("logs into this factory"), std::string::npos);
  ASSERT_EQ(Attach(b, c), S_OK) << ErrorText(b);
  // The ring a -> b -> c -> a is refused at the attachment that would close it.
  EXPECT_EQ(Attach(c, a), S_FALSE);  // a -> b -> c -> a

  // Refused attachments registered nothing; once the ring is broken the
  // attachment goes through.
  EXPECT_EQ(Rows(schema_.admin(), "select CfgName from " + schema_.name() + ".SQLLogCfg order by 1"),
            (std::vector<Cells>{{"a"}, {"b"}}));
  // A null name detaches a, ending the ring; this call too returns S_FALSE rather than S_OK.
  EXPECT_EQ(a->SetLogDatabase(nullptr), S_FALSE);
  EXPECT_EQ(Attach(c, a), S_OK) << ErrorText(c);
}

TEST_F(LogAttach, DatabaseThatRefusesTheTablesServesAsNoLogDatabase) {
  // The schema's owner gives up its right to create there.
  Exec(schema_.admin(), "revoke create on schema " + schema_.name() + " from current_user");
  testsupport::TempDir logDir;
  ComPtr<ProbeFactory> log =
      MakeFactory(registry_,
                  PgParams() + "Schema=" + schema_.name() + "\nSQLLOG=full\nSQLLogDir=" + logDir.Path() +
                      "\nALIAS NAME=refusing\n",
                  kLogClasses);
  // Kept so it is closed at the test's end like the others.
  Keep(ComPtr<TSqlDatabaseFactory>(log.get()));
  // A log file is set before any registration.
  ASSERT_FALSE(log->FSQLLogFile.empty());

  EXPECT_EQ(Register(log, "refused"), 0);
  // A failed registration turns the factory's logging off: file cleared and SQLLogType 0.
  EXPECT_TRUE(log->FSQLLogFile.empty());
  EXPECT_EQ(log->SQLLogType(), 0);
  // Later registrations and writes keep failing with 0.
  EXPECT_EQ(Register(log, "refused"), 0);
  EXPECT_EQ(Write(log, "select 1", 1, 0, 1), 0);

  ComPtr<TSqlDatabaseFactory> logging = Logging("refused");
  EXPECT_EQ(Attach(logging, log), S_FALSE);
  // Attaching to a factory without tables is refused with a reason.
  EXPECT_NE(ErrorText(logging).find("no log tables"), std::string::npos);
}

}  // namespace
}  // namespace velkor::test
