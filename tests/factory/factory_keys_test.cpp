// Reading of the parameter text by the factory core and the PostgreSQL
// factory, and the factory operations that need no server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "FactoryTestSupport.h"

namespace velkor::test {
namespace {

namespace fs = std::filesystem;

// Only the readings a case lists are checked; each is named by a key of the read map below.
struct KeyCase {
  std::string params;
  std::vector<std::pair<std::string, int64_t>> expected;
};

// The query class values are widened to int64 so they compare in the same table as the numeric
// readings.
constexpr int64_t kUpdate = static_cast<int64_t>(TPoolQueryClass::TUpdateLogQuery);
constexpr int64_t kMonUpdate = static_cast<int64_t>(TPoolQueryClass::TMonUpdateLogQuery);
constexpr int64_t kFull = static_cast<int64_t>(TPoolQueryClass::TFullLogQuery);
constexpr int64_t kMonFull = static_cast<int64_t>(TPoolQueryClass::TMonFullLogQuery);
constexpr int64_t kPlain = static_cast<int64_t>(TPoolQueryClass::TPoolQuery);

// Rules the cases show: "$" means hex, and a value beyond int32 or not a number falls back to the
// default. FetchRows below 256 becomes 256 (both 100 and $FF). Negative CHECK SESSION TIME is kept
// but only a positive one joins the sweep list. SQLLOG FULL gives type 1, NO gives 0 and ignores
// any suffix, anything else gives 2; a nonzero ":time" picks the monitoring class. A port in
// Server wins over PORT.
TEST(FactoryKeys, EveryKeyReadsAsTheIntegerRuleSays) {
  const std::vector<KeyCase> cases = {
      {"", {{"FetchRows", 256}, {"Pings", 0}, {"Swept", 0}, {"LogType", 2}, {"Class", kUpdate}, {"Port", 0}}},
      {"FetchRows=", {{"FetchRows", 256}}},
      {"FetchRows=abc", {{"FetchRows", 256}}},
      {"FetchRows=-5", {{"FetchRows", 256}}},
      {"FetchRows=99999999999", {{"FetchRows", 256}}},
      {"FetchRows=100", {{"FetchRows", 256}}},
      {"FetchRows=$FF", {{"FetchRows", 256}}},
      {"FetchRows=$FFFF", {{"FetchRows", 65535}}},
      {"fetchrows=1000", {{"FetchRows", 1000}}},
      {"CHECK SESSION TIME=", {{"Pings", 0}, {"Swept", 0}}},
      {"CHECK SESSION TIME=abc", {{"Pings", 0}, {"Swept", 0}}},
      {"CHECK SESSION TIME=-3", {{"Pings", -3}, {"Swept", 0}}},
      {"CHECK SESSION TIME=99999999999", {{"Pings", 0}, {"Swept", 0}}},
      {"CHECK SESSION TIME=0", {{"Pings", 0}, {"Swept", 0}}},
      {"CHECK SESSION TIME=$FF", {{"Pings", 255}, {"Swept", 1}}},
      {"check session time=3", {{"Pings", 3}, {"Swept", 1}}},
      {"SQLLOG=", {{"LogType", 2}, {"MonTime", 0}, {"Class", kUpdate}}},
      {"SQLLOG=FULL", {{"LogType", 1}, {"MonTime", 0}, {"Class", kFull}}},
      {"SQLLOG=full:500", {{"LogType", 1}, {"MonTime", 500}, {"Class", kMonFull}}},
      {"SQLLOG=full:", {{"LogType", 1}, {"MonTime", 0}, {"Class", kFull}}},
      {"SQLLOG=full:abc", {{"LogType", 1}, {"MonTime", 0}, {"Class", kFull}}},
      {"SQLLOG=full:-1", {{"LogType", 1}, {"MonTime", 4294967295}, {"Class", kMonFull}}},
      {"SQLLOG=full:99999999999", {{"LogType", 1}, {"MonTime", 0}, {"Class", kFull}}},
      {"SQLLOG=full:$FF", {{"LogType", 1}, {"MonTime", 255}, {"Class", kMonFull}}},
      {"SQLLOG=no", {{"LogType", 0}, {"Class", kPlain}}},
      {"SQLLOG=NO:500", {{"LogType", 0}, {"Class", kPlain}}},
      {"SQLLOG=updates:0", {{"LogType", 2}, {"MonTime", 0}, {"Class", kUpdate}}},
      {"SQLLOG=:500", {{"LogType", 2}, {"MonTime", 500}, {"Class", kMonUpdate}}},
      {"SQLLOG=abc", {{"LogType", 2}, {"MonTime", 0}, {"Class", kUpdate}}},
      {"PORT=", {{"Port", 0}}},
      {"PORT=abc", {{"Port", 0}}},
      {"PORT=-1", {{"Port", -1}}},
      {"PORT=99999999999", {{"Port", 0}}},
      {"PORT=$FF", {{"Port", 255}}},
      {"Server=dbhost\nPORT=5433", {{"Port", 5433}}},
      {"Server=dbhost:5433\nPORT=1", {{"Port", 5433}}},
      {"Server=dbhost:", {{"Port", 0}}},
      {"Server=dbhost:abc", {{"Port", 0}}},
      {"Server=dbhost:$FF", {{"Port", 255}}},
      {"Server=dbhost:99999999999", {{"Port", 0}}},
  };
  FakeRegistry registry;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.params);
    const ComPtr<ProbeFactory> f = MakeFactory(registry, c.params);
    // Each reading returns int64, so Swept reads as 0 or 1, and MonTime from ":-1" compares as the
    // unsigned 4294967295.
    const std::map<std::string, std::function<int64_t()>> read = {
        {"FetchRows", [&] { return f->FetchRows(); }},
        {"Pings", [&] { return f->FPings; }},
        {"Swept", [&] { return registry.Swept(f.get()); }},
        {"LogType", [&] { return f->SQLLogType(); }},
        {"MonTime", [&] { return f->MaxMonTime(); }},
        {"Class", [&] { return static_cast<int64_t>(f->QueryClass()); }},
        {"Port", [&] { return f->Port(); }},
    };
    // at() throws if a case names a reading the map lacks.
    for (const auto& [reading, value] : c.expected) EXPECT_EQ(read.at(reading)(), value) << reading;
  }
}

// The port is cut off Server, CharSet defaults to win1251 when absent, and an empty Schema stays
// empty.
TEST(FactoryKeys, ServerSchemaAndCharSet) {
  FakeRegistry registry;
  const ComPtr<ProbeFactory> withPort = MakeFactory(registry, "Server=dbhost:5433\nSchema=sales");
  EXPECT_EQ(withPort->FServer, "dbhost");
  EXPECT_EQ(withPort->Schema(), "sales");
  EXPECT_EQ(withPort->CharSet(), "win1251");

  const ComPtr<ProbeFactory> plain = MakeFactory(registry, "Server=dbhost\nCharSet=UTF8\nSchema=");
  EXPECT_EQ(plain->FServer, "dbhost");
  EXPECT_EQ(plain->Schema(), "");
  EXPECT_EQ(plain->CharSet(), "UTF8");
}

// A positive check time registers the factory at construction; releasing the last reference
// removes it.
TEST(FactoryKeys, SweepRegistrationEndsWithTheFactory) {
  FakeRegistry registry;
  const TSqlDatabaseFactory* raw = nullptr;
  {
    const ComPtr<ProbeFactory> f = MakeFactory(registry, "CHECK SESSION TIME=2");
    raw = f.get();
    EXPECT_TRUE(registry.Swept(raw));
  }
  EXPECT_FALSE(registry.Swept(raw));
}

class LogDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velkor-logdir-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  // Owner permissions on "locked" come back first, or remove_all could not empty it. Errors are
  // ignored because not every test makes that directory.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_F(LogDirectory, MadeWithItsParentsAndNamesTheDayFile) {
  FakeRegistry registry;
  const fs::path dir = root_ / "a" / "b";
  const ComPtr<ProbeFactory> f =
      MakeFactory(registry, "SQLLOG=full\nSQLLogDir=" + dir.string() + "\nALIAS NAME=configuration");
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(f->QueryClass(), TPoolQueryClass::TFullLogQuery);
  EXPECT_TRUE(f->LogBlobs());
  EXPECT_EQ(f->FAliasName, "configuration");
  const fs::path file = f->FSQLLogFile;
  EXPECT_EQ(file.parent_path(), dir);
  EXPECT_EQ(file.filename().string().rfind("configuration-", 0), 0u) << file;
  EXPECT_EQ(file.extension(), ".trs");

  // Without an alias the tick count names the file; blobs stay unlogged.
  const ComPtr<ProbeFactory> ticks = MakeFactory(registry, "SQLLogDir=" + dir.string());
  EXPECT_FALSE(ticks->FAliasName.empty());
  EXPECT_EQ(ticks->FAliasName.find_first_not_of("0123456789"), std::string::npos) << ticks->FAliasName;
  EXPECT_FALSE(ticks->LogBlobs());
  EXPECT_EQ(ticks->QueryClass(), TPoolQueryClass::TUpdateLogQuery);
}

TEST_F(LogDirectory, OneThatCannotBeHadSwitchesStatementLoggingOff) {
  std::ofstream(root_ / "file") << "in the way";
  fs::create_directory(root_ / "locked");
  fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // A plain file, a path below a file, an unwritable system path and a read-only directory. Each
  // resets the class and both paths, but the log type read from SQLLOG stays 1.
  std::vector<fs::path> unusable = {root_ / "file", root_ / "file" / "sub", "/proc/velkor-no-such-dir/logs"};
  if (geteuid() != 0) unusable.push_back(root_ / "locked" / "logs");  // root may write anyway
  FakeRegistry registry;
  for (const fs::path& dir : unusable) {
    SCOPED_TRACE(dir);
    const ComPtr<ProbeFactory> f =
        MakeFactory(registry, "SQLLOG=full\nSQLLogDir=" + dir.string() + "\nALIAS NAME=Configuration");
    EXPECT_EQ(f->QueryClass(), TPoolQueryClass::TPoolQuery);
    EXPECT_EQ(f->FSQLLogPath, "");
    EXPECT_EQ(f->FSQLLogFile, "");
    EXPECT_EQ(f->SQLLogType(), 1);
  }
}

TEST_F(LogDirectory, ClearSQLLogDeletesTheCurrentFileOnce) {
  FakeRegistry registry;
  const ComPtr<ProbeFactory> f = MakeFactory(registry, "SQLLogDir=" + root_.string() + "\nALIAS NAME=x");
  const fs::path file = f->FSQLLogFile;
  std::ofstream(file) << "records";
  // The file is deleted and the stored path forgotten, so the second call leaves the recreated
  // file alone.
  f->ClearSQLLog();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(f->FSQLLogFile, "");
  std::ofstream(file) << "not the factory's any more";
  f->ClearSQLLog();
  EXPECT_TRUE(fs::exists(file));
}

// LogBlobs needs SQLLogDB together with the alias CONFIGURATION, matched regardless of case; the
// alias alone is not enough. SQLLogDB without a directory keeps the update-log class.
TEST(FactoryKeys, LogDatabaseWithoutDirectoryDecidesBlobLogging) {
  FakeRegistry registry;
  EXPECT_TRUE(MakeFactory(registry, "SQLLogDB=logs\nALIAS NAME=CONFIGURATION")->LogBlobs());
  EXPECT_FALSE(MakeFactory(registry, "SQLLogDB=logs\nALIAS NAME=other")->LogBlobs());
  EXPECT_FALSE(MakeFactory(registry, "ALIAS NAME=Configuration")->LogBlobs());
  EXPECT_EQ(MakeFactory(registry, "SQLLogDB=logs\nALIAS NAME=x")->QueryClass(), TPoolQueryClass::TUpdateLogQuery);
}

// The base mapping appends to the text it is given (the leading "t " survives). The PostgreSQL
// mapping differs: codes 3, 10 and 17 without a size give "number", code 3 with a size gives
// varchar, and an unknown code such as -1 gives varchar of the size.
TEST(FactoryTypes, ColumnTypeTextsByTypeCode) {
  struct TypeCase {
    int32_t code, size;
    const char* base;
    const char* pg;
  };
  const TypeCase cases[] = {
      {1, 0, "smallint", "smallint"},
      {2, 0, "integer", "integer"},
      {3, 0, "integer", "number"},
      {3, 8, "integer", "varchar(8)"},
      {4, 0, "bigint", "bigint"},
      {5, 0, "bigint", "bigint"},
      {6, 0, "double precision", "double precision"},
      {10, 40, "VarChar(40)", "varchar(40)"},
      {10, 0, "integer", "number"},
      {12, 0, "blob segment size 4096", "bytea"},
      {13, 7, "VarChar(7)", "varchar(7)"},
      {14, 0, "date", "timestamp"},
      {15, 0, "date", "timestamp"},
      {16, 0, "date", "timestamp"},
      {17, 0, "integer", "number"},
      {-1, 5, "VarChar(5)", "varchar(5)"},
  };
  FakeRegistry registry;
  const ComPtr<ProbeFactory> f = MakeFactory(registry, "");
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.size);
    TText base, pg;
    base.Assign("t ");
    f->BaseFieldTypeSQL(c.code, c.size, base);
    f->GetFieldTypeSQL(c.code, c.size, pg);
    EXPECT_EQ(base.View(), std::string("t ") + c.base);  // appended, not replaced
    EXPECT_EQ(pg.View(), c.pg);
  }
}

TEST(FactoryIdent, EachFactoryKnowsOnlyItsOwnIdentifier) {
  FakeRegistry registry;
  const ComPtr<ProbeFactory> a = MakeFactory(registry, "Server=x");
  const ComPtr<ProbeFactory> b = MakeFactory(registry, "Server=x");
  // Two factories with the same parameters still get different identifiers.
  EXPECT_FALSE(a->Ident() == b->Ident());
  EXPECT_TRUE(a->SameIdent(a->Ident()));
  EXPECT_FALSE(a->SameIdent(b->Ident()));
  EXPECT_FALSE(a->SameIdent(GUID{}));
}

// Needs the test server, because the log database is prepared in a scratch schema before
// registering. Refusals return S_FALSE, not an error code. An identifier without its first
// character fails, while the lowercase copy matches. A factory with no Identifier key refuses even
// a valid identifier.
TEST(FactoryIdent, SetLogDatabaseAttachesOnlyAFoundFactoryWithAnIdentifier) {
  VELKOR_REQUIRE_PG();
  FakeRegistry registry;
  // A log database that can have its log tables.
  ScratchSchema schema;
  const ComPtr<ProbeFactory> logs = MakeFactory(registry, PgParams() + "Schema=" + schema.name() + "\n");
  logs->PrepareDatabase();
  registry.Register(logs.get());
  TText ident;
  ident.Assign(logs->Ident());
  std::string lower(ident.View());
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  const ComPtr<ProbeFactory> anonymous = MakeFactory(registry, "");
  const ComPtr<ProbeFactory> named = MakeFactory(registry, "Identifier=Accounts");
  EXPECT_EQ(named->SetLogDatabase(nullptr), S_FALSE);
  EXPECT_EQ(named->SetLogDatabase("{00000000-0000-0000-0000-000000000000}"), S_FALSE);
  EXPECT_EQ(named->SetLogDatabase(lower.substr(1).c_str()), S_FALSE);
  EXPECT_EQ(anonymous->SetLogDatabase(ident.CStr()), S_FALSE);
  EXPECT_EQ(named->SetLogDatabase(ident.CStr()), S_OK);
  EXPECT_EQ(named->SetLogDatabase(lower.c_str()), S_OK);
  EXPECT_EQ(named->Close(), S_OK);
}

TEST(FactoryIdent, GetErrorTextHasNothingToHandOut) {
  FakeRegistry registry;
  const ComPtr<ProbeFactory> f = MakeFactory(registry, "");
  IVariant* text = nullptr;
  // With no error recorded, the call returns S_FALSE and leaves the out pointer null.
  EXPECT_EQ(f->GetErrorText(&text), S_FALSE);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace velkor::test
