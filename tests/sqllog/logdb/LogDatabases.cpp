/*
 * Provides one scratch log database per backend for the log-table tests, each behind the
 * LogDatabase interface: a schema on the PostgreSQL test cluster, a Firebird database file made by
 * isql-fb, a PostgreSQL database reached through ODBC, and a DBF folder. Each gives the factory
 * parameters that point at it, an admin connection for checks, and its objects as a sorted
 * upper-case list. LogDatabaseKinds pairs each kind with its factory maker, the objects a factory
 * is expected to create there, two flags and an opener. The ODBC and DBF kinds, whose tables are
 * made by hand, list no objects and have the first flag set. Rows reads any query's result as
 * strings, with NULL kept apart from text.
 */
#include "LogDatabases.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "dac/Query.h"
#include "factory/FactoryTestSupport.h"
#include "factory/TDBFDatabaseFactory.h"
#include "factory/TIbDatabaseFactory.h"
#include "factory/TODBCDatabaseFactory.h"
#include "factory/TPgDatabaseFactory.h"
#include "support/IbTestServer.h"
#include "support/OdbcTestServer.h"
#include "support/TempDir.h"
#include "util/Win1251.h"

namespace velkor::test {

namespace {

// The log tables as a database administrator makes them by hand where the
// factory takes them as present.
constexpr const char* kRecordTableByHand =
    "create table SQLLogDB (ID integer not null, TimeOf date, CfgID integer, Thread integer, UserID integer, "
    "Flags integer, Elapsed integer, Query text%s)";
// Both statements hold one "%s" where ByHand puts the key clause, or nothing for DBF.
constexpr const char* kConfigTableByHand = "create table SQLLogCfg (ID integer not null, CfgName varchar(128)%s)";

// Only the first "%s" is replaced; a statement without one makes find return npos, and replace
// then throws std::out_of_range.
std::string ByHand(const char* Statement, const std::string& Key) {
  std::string sql = Statement;
  sql.replace(sql.find("%s"), 2, Key);
  return sql;
}

// Each byte is upper-cased as Win1251 before sorting, so names from servers that fold case
// differently, or from file names, compare equal to the expected lists.
std::vector<std::string> UpperSorted(std::vector<std::string> Names) {
  for (std::string& name : Names) {
    for (char& c : name) c = static_cast<char>(UpperWin1251(static_cast<uint8_t>(c)));
  }
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Reads only column 0 of each row; a NULL name becomes an empty string.
std::vector<std::string> FirstColumn(dac::Connection& Connection, const std::string& SQL) {
  std::vector<std::string> names;
  for (const auto& row : Rows(Connection, SQL)) names.push_back(row.at(0).value_or(""));
  return UpperSorted(std::move(names));
}

// Appends a random_device number to the prefix, giving each test run its own database name.
std::string UniqueName(const char* Prefix) { return Prefix + std::to_string(std::random_device{}()); }

// Lists tables and sequences of the connection's current schema, which is the scratch schema for
// PostgreSQL and public in the ODBC kind's own database.
constexpr const char* kPgObjects =
    "select table_name::text from information_schema.tables where table_schema = current_schema() union all "
    "select sequence_name::text from information_schema.sequences where sequence_schema = current_schema()";

// A schema of its own on the test cluster.
class PgLogDatabase final : public LogDatabase {
 public:
  // The option is set before Connect so that the admin connection, and so Objects, works inside
  // the scratch schema.
  PgLogDatabase() : admin_(testsupport::PgConnection()) {
    admin_->SetOption("Schema", schema_.name());
    admin_->Connect();
  }
  std::string Params() const override { return PgParams() + "Schema=" + schema_.name() + "\n"; }
  dac::Connection& Admin() override { return *admin_; }
  std::vector<std::string> Objects() override { return FirstColumn(*admin_, kPgObjects); }

 private:
  // Declared before admin_, so the schema is made before the connection and still exists while the
  // connection is destroyed.
  ScratchSchema schema_;
  std::unique_ptr<dac::Connection> admin_;
};

// A database file of its own on the Firebird server, made by the server's
// command-line tool in a process of its own: the client library's own
// database creation holds its locks in an order the thread checker reports.
class IbLogDatabase final : public LogDatabase {
 public:
  // The file goes in the folder VELKOR_FB_DIR names, under a random name, so parallel runs get
  // separate databases.
  IbLogDatabase() : file_(testsupport::FbEnv("VELKOR_FB_DIR") + "/" + UniqueName("logdb_") + ".fdb") {
    // isql-fb reads its script from the pipe; the create statement is written to it and the tool
    // runs when the pipe closes.
    FILE* isql = ::popen("isql-fb -q", "w");
    if (!isql) throw std::runtime_error("isql-fb cannot be started");
    std::fprintf(isql, "create database '%s:%s' %s;\n", testsupport::FbServer().c_str(), file_.c_str(),
                 testsupport::FbCreationLines("win1251").c_str());
    // pclose answers the tool's exit status; any nonzero status means the database was not made
    // and the constructor throws.
    if (::pclose(isql) != 0) throw std::runtime_error("isql-fb could not create " + file_);
    admin_ = testsupport::FbConnection(testsupport::FbServer(), file_);
    admin_->Connect();
  }
  // The connection is dropped before the file is removed; a failed removal is ignored, so a
  // destructor never throws.
  ~IbLogDatabase() override {
    admin_.reset();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  std::string Params() const override {
    return "Provider=Interbase\nServer=" + testsupport::FbServer() + "\nDataBase=" + file_ +
           "\nUserName=" + testsupport::FbEnv("VELKOR_FB_USER") + "\nPassword=" +
           testsupport::FbEnv("VELKOR_FB_PASSWORD") + "\n";
  }
  dac::Connection& Admin() override { return *admin_; }
  // Firebird pads system names to their column width, hence trim; procedures may carry a NULL
  // system flag, so coalesce treats it as a user procedure.
  std::vector<std::string> Objects() override {
    return FirstColumn(*admin_,
                       "select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 union all "
                       "select trim(rdb$generator_name) from rdb$generators where rdb$system_flag = 0 union all "
                       "select trim(rdb$procedure_name) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0");
  }

 private:
  std::string file_;
  std::unique_ptr<dac::Connection> admin_;
};

// A database of its own on the test cluster, reached through the
// PostgreSQL data source, with the tables made by hand.
class OdbcLogDatabase final : public LogDatabase {
 public:
  // cluster_ is declared before name_ and admin_, so it is connected before the database is
  // created and outlives admin_.
  OdbcLogDatabase() : cluster_(AdminConnection()), name_(UniqueName("vf_log_")) {
    Exec(*cluster_, "create database " + name_);
    admin_ = testsupport::PgConnection();
    admin_->Database = name_;
    admin_->Connect();
    Exec(*admin_, ByHand(kRecordTableByHand, ", constraint pk_SQLLogDB primary key (ID)"));
    Exec(*admin_, ByHand(kConfigTableByHand, ", constraint pk_SQLLogCfg primary key (ID)"));
  }
  // admin_ is closed first; "with (force)" also ends any session a factory left open, so the drop
  // does not fail.
  ~OdbcLogDatabase() override {
    admin_.reset();
    Exec(*cluster_, "drop database " + name_ + " with (force)");
  }
  std::string Params() const override {
    // The DSN names the cluster; Database in the connection string chooses this test's database.
    return "Provider=ODBC\nServer=DSN=" + testsupport::OdbcEnv("VELKOR_ODBC_PG_DSN") + ";Database=" + name_ + "\n";
  }
  dac::Connection& Admin() override { return *admin_; }
  std::vector<std::string> Objects() override { return FirstColumn(*admin_, kPgObjects); }

 private:
  std::unique_ptr<dac::Connection> cluster_;
  std::string name_;
  std::unique_ptr<dac::Connection> admin_;
};

// A folder of its own, with the tables made by hand (FoxPro tables hold no
// key constraint).
class DbfLogDatabase final : public LogDatabase {
 public:
  // Tables are created in the FoxPro 2 format, as the factory's connection is expected to open
  // them.
  DbfLogDatabase() : admin_(std::make_unique<dac::Connection>()) {
    admin_->ProviderName = "DBF";
    admin_->Database = folder_.Path();
    admin_->SetOption("DBFFormat", "dfFoxPro2");
    admin_->Connect();
    Exec(*admin_, ByHand(kRecordTableByHand, ""));
    Exec(*admin_, ByHand(kConfigTableByHand, ""));
  }
  std::string Params() const override { return "Provider=DBF\nDataBase=" + folder_.Path() + "\n"; }
  dac::Connection& Admin() override { return *admin_; }
  // Objects here are the files in the folder, upper-cased, since DBF tables are files.
  std::vector<std::string> Objects() override {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    return UpperSorted(std::move(names));
  }

 private:
  // The folder is created before the connection and removed only after it closes.
  testsupport::TempDir folder_;
  std::unique_ptr<dac::Connection> admin_;
};

template <class Database>
std::unique_ptr<LogDatabase> Open() {
  return std::make_unique<Database>();
}

}  // namespace

// Reads every row of SQL's result; each field becomes its text, or nullopt when NULL.
std::vector<std::vector<std::optional<std::string>>> Rows(dac::Connection& Connection, const std::string& SQL) {
  dac::Query query;
  query.SetConnection(&Connection);
  query.SetSQL(SQL);
  query.Open();
  std::vector<std::vector<std::optional<std::string>>> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    auto& row = rows.emplace_back();
    for (int32_t i = 0; i < query.FieldCount(); ++i) {
      const dac::Field& field = query.GetField(i);
      row.push_back(field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString()));
    }
  }
  return rows;
}

// Built once, on the first call, and kept for the whole run.
const std::vector<LogDatabaseKind>& LogDatabaseKinds() {
  static const std::vector<LogDatabaseKind> kinds = {
      {"PostgreSQL", &TPgDatabaseFactory::Create,
       UpperSorted({"sqllogdb", "sqllogcfg", "seq_sqllogdb", "seq_sqllogcfg"}), false, true, &Open<PgLogDatabase>},
      {"Interbase", &TIbDatabaseFactory::Create,
       UpperSorted({"SQLLOGDB", "SQLLOGCFG", "GEN_SQLLOGDB", "GEN_SQLLOGCFG", "SP_DGN_SQLLOGDB", "SP_DGN_SQLLOGCFG"}),
       false, true, &Open<IbLogDatabase>},
      {"OdbcPostgreSQL", &TODBCDatabaseFactory::Create, {}, true, true, &Open<OdbcLogDatabase>},
      {"DBF", &TDBFDatabaseFactory::Create, {}, true, false, &Open<DbfLogDatabase>},
  };
  return kinds;
}

}  // namespace velkor::test
