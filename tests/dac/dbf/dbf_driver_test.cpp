/*
 * Drives the DBF provider through Connection and Query: each test gets a folder of FoxPro 2
 * tables, opened directly, and works on it with SQL. Results are checked as text from Rows or
 * Shown, and the files themselves through dbfread. The fixture creates and fills clients and
 * orders. The tests cover joins, write-through updates and deletes, pack and alter, transactions
 * and savepoints, and plain scans read from the file against the same scans through SQLite. They
 * also cover forward-only walks while the table changes, two processes appending, and the errors
 * of bad statements, names and files.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DbfTestFiles.h"
#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/DacStatements.h"
#include "dac/dbf/codec/DbfFormat.h"
#include "support/TempDir.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::dbf::test {
namespace {

using testsupport::TempDir;

// asServer puts the folder in Server and leaves Database empty. Direct and the FoxPro 2 format are
// set before Connect, which throws for a folder that does not exist.
std::unique_ptr<Connection> Open(const std::string& folder, bool asServer = false) {
  auto c = std::make_unique<Connection>();
  c->ProviderName = "DBF";
  (asServer ? c->Server : c->Database) = folder;
  c->SetOption("Direct", "True");
  c->SetOption("DBFFormat", "dfFoxPro2");
  c->Connect();
  return c;
}

using testsupport::ErrorOf;
using testsupport::Exec;

// Rows of a select as "a|b" lines.
std::string Rows(Connection& c, const std::string& sql) {
  Query q;
  q.SetConnection(&c);
  q.SetSQL(sql);
  q.Open();
  std::string out;
  for (; !q.Eof(); q.Next()) {
    // AsString gives numbers with a decimal comma and dates as day.month.year, e.g. "30,75" and
    // "16.03.2023"; a null prints as an empty string.
    for (int32_t k = 0; k < q.FieldCount(); ++k) out += (k ? "|" : "") + q.GetField(k).AsString();
    out += "\n";
  }
  return out;
}

// Every test starts from a fresh temporary folder holding clients (three rows with blobs of 0, 100
// and 200 bytes) and orders (four rows, one with a null memo and one with an empty memo).
class DbfDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    c = Open(dir.Path());
    Exec(*c, "create table clients (id integer, name VarChar(40), born date, note blob segment size 4096)");
    Exec(*c, "create table orders (client integer, amount double precision, paid smallint, memo text)");
    Query ins;
    ins.SetConnection(c.get());
    ins.SetSQL("insert into clients values (:id, :name, :born, :note)");
    const char* names[] = {"Иванов", "Петров", "Сидоров"};
    for (int k = 0; k < 3; ++k) {
      ins.GetParams().Items(0).SetAsInteger(k + 1);
      // Names go in as Win1251 bytes, as all Cyrillic text does in these tests.
      ins.GetParams().Items(1).SetAsString(Utf8ToWin1251(names[k]));
      // Dates go in as day numbers in the Query's own count; client 2's 45001 reads back as
      // 16.03.2023.
      ins.GetParams().Items(2).SetAsDate(45000 + k);
      ins.GetParams().Items(3).SetAsBlob(std::string(k * 100, '\x01'));
      ins.Execute();
    }
    Exec(*c, Utf8ToWin1251("insert into orders values (1, 10.5, 1, 'первый'), (1, 20.25, 0, null), (2, 7, 1, ''), "
                           "(3, 1, 1, 'x')"));
  }

  TempDir dir;
  std::unique_ptr<Connection> c;
};

TEST_F(DbfDriver, JoinsAndAggregatesRunOnTheTables) {
  // The paid orders plus those above 20 are kept: client 1's 10.5 and 20.25 make 30,75, and the
  // rows are ordered by that sum, descending.
  EXPECT_EQ(Rows(*c, "select c.name, count(*), sum(o.amount) from clients c join orders o on o.client = c.id "
                     "where o.paid = 1 or o.amount > 20 group by c.name order by 3 desc"),
            Utf8ToWin1251("Иванов|2|30,75\nПетров|1|7\nСидоров|1|1\n"));
  EXPECT_EQ(Rows(*c, "select born, length(note) from clients where id = 2"), "16.03.2023|100\n");
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select * from clients");
  q.Open();
  // Integer, VarChar(40), date and blob columns keep their kinds through the DBF files, and the
  // string keeps its width of 40.
  EXPECT_EQ(q.GetField(0).DataType(), ftInteger);
  EXPECT_EQ(q.GetField(1).DataType(), ftString);
  EXPECT_EQ(q.GetField(1).Size(), 40);
  EXPECT_EQ(q.GetField(2).DataType(), ftDate);
  EXPECT_EQ(q.GetField(3).DataType(), ftBlob);
  // The files are FoxPro tables another reader takes as they are.
  EXPECT_EQ(DbfreadDump(dir.File("orders.dbf")), "1|10.5|1|первый\n1|20.25|0|None\n2|7.0|1|\n3|1.0|1|x\n");
}

TEST_F(DbfDriver, ChangesAreWrittenThroughAndDeletedRecordsAreInvisible) {
  Exec(*c, Utf8ToWin1251("update orders set amount = amount * 2, memo = 'изменено' where client = 1"));
  Exec(*c, "delete from orders where client = 3");
  // Client 1's amounts doubled to 21 and 40.5, plus client 2's 7, make 68,5 over three rows; the
  // deleted order is not counted.
  EXPECT_EQ(Rows(*c, "select count(*), sum(amount) from orders"), "3|68,5\n");
  // The deleted record stays in the file, marked, until pack removes it.
  EXPECT_EQ(DbfreadDump(dir.File("orders.dbf")),
            "1|21.0|1|изменено\n1|40.5|0|изменено\n2|7.0|1|\n*3|1.0|1|x\n");
  Exec(*c, "pack orders");
  EXPECT_EQ(DbfreadDump(dir.File("orders.dbf")), "1|21.0|1|изменено\n1|40.5|0|изменено\n2|7.0|1|\n");
  Exec(*c, "alter table orders add flag boolean");
  Exec(*c, "alter table orders drop paid");
  // After flag is added and paid dropped, only the 40.5 order gets flag 1; the other flags are
  // null and print empty.
  Exec(*c, "update orders set flag = 1 where amount > 30");
  EXPECT_EQ(Rows(*c, "select client, flag from orders"), "1|\n1|True\n2|\n");
  Exec(*c, "drop table orders");
  // drop table removes the .dbf and its memo file, and the name no longer resolves.
  EXPECT_FALSE(std::filesystem::exists(dir.File("orders.dbf")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("orders.fpt")));
  EXPECT_THROW(Rows(*c, "select * from orders"), Error);
}

// Changes reach the file at once; a rollback writes the records back as
// they were, appended ones withdrawn, memos as they were named.
TEST_F(DbfDriver, RollbacksWriteTheRecordsBackAsTheyWere) {
  const std::string before = DbfreadDump(dir.File("orders.dbf"));
  Exec(*c, "begin");
  Exec(*c, "insert into orders values (9, 1, 1, 'new')");
  Exec(*c, "update orders set amount = 0, memo = 'changed' where client = 1");
  Exec(*c, "delete from orders where client = 2");
  // Four rows, one inserted and one deleted. The sum is 0 + 0 + 1 + 1 = 2, since client 1's
  // amounts are zeroed and client 2's 7 is gone.
  EXPECT_EQ(Rows(*c, "select count(*), sum(amount) from orders"), "4|2\n");
  // Statements that rebuild or create files are refused while the transaction is open.
  for (const char* sql : {"pack orders", "create table more (a integer)", "alter table orders drop paid"}) {
    EXPECT_NE(std::string(ErrorOf([&] { Exec(*c, sql); }).what()).find("cannot run inside a transaction"),
              std::string::npos) << sql;
  }
  Exec(*c, "rollback");
  // dbfread sees the same records as before the transaction: the appended row is withdrawn and
  // each changed row restored.
  EXPECT_EQ(DbfreadDump(dir.File("orders.dbf")), before);

  Exec(*c, "begin");
  Exec(*c, "insert into orders values (5, 5, 1, 'kept')");
  Exec(*c, "savepoint s");
  Exec(*c, "delete from orders where client = 1");
  // Rolling back to s brings client 1's rows back. The failing insert then undoes its own row 6
  // but leaves the transaction open.
  Exec(*c, "rollback to s");
  EXPECT_THROW(Exec(*c, "insert into orders (client) values (6), ('x')"), Error);  // the statement alone goes
  Exec(*c, "commit");
  // Client 6 is absent and client 5 kept. Client 1's two orders come in amount order, 'первый'
  // first and then the null memo.
  EXPECT_EQ(Rows(*c, "select client, memo from orders where client in (1, 5, 6) order by client, amount"),
            Utf8ToWin1251("1|первый\n1|\n5|kept\n"));
}

// Everything a query shows of its result: column descriptions, then each
// row's values as text ("null" for nulls).
std::string Shown(Connection& c, const std::string& sql, bool forwardOnly) {
  Query q;
  q.SetConnection(&c);
  q.SetUniDirectional(forwardOnly);
  // Two rows per fetch makes even these small tables be read in several rounds.
  q.FetchRows = 2;
  q.SetSQL(sql);
  q.Open();
  std::string out;
  for (int32_t k = 0; k < q.FieldCount(); ++k) {
    const Field& f = q.GetField(k);
    // DataType prints as its number, so a difference in field kind between two paths shows up in
    // the text.
    out += f.FieldName() + " " + std::to_string(f.DataType()) + " " + std::to_string(f.Size()) + "\n";
  }
  for (; !q.Eof(); q.Next()) {
    for (int32_t k = 0; k < q.FieldCount(); ++k) {
      const Field& f = q.GetField(k);
      out += (k ? "|" : "") + (f.IsNull() ? std::string("null") : f.AsString());
    }
    out += "\n";
  }
  return out;
}

// A plain scan of one table is read straight from the file (no statement
// is prepared for it) and answers what SQLite's path answers for the same
// rows: every field kind, later FoxPro kinds, nulls, a bad number, deleted
// records, Cyrillic text, empty and binary memos.
TEST_F(DbfDriver, PlainScansAnswerWhatSqliteAnswers) {
  WriteBytes(dir.File("later.dbf"), VisualFixture());
  WriteBytes(dir.File("later.fpt"), MemoFixture(kMemoText, "memo"));
  Exec(*c, "create table kinds (c varchar(10), n integer, d double precision, f numeric(8,2), l boolean, "
           "day date, m text, g blob)");
  Exec(*c, Utf8ToWin1251("insert into kinds values ('Ёж', 1, 0.5, 12.25, 1, '2024-02-29', '', x'00ff'), "
                         "(null, 2, null, null, null, null, null, null), "
                         "('abc', 3, -1e6, -3, 0, '0001-01-01', 'm', '')"));
  Exec(*c, "delete from kinds where n = 2");
  std::string bytes = ReadBytes(dir.File("kinds.dbf"));
  // Start of the third record: the header length plus two record lengths, since the deleted second
  // record keeps its place in the file.
  const size_t third = ReadLE16(bytes.data() + 8) + 2 * size_t{ReadLE16(bytes.data() + 10)};
  // Offset 11 skips the deletion flag and the 10 bytes of c, reaching the 11 characters of n.
  bytes.replace(third + 11, 11, "       12x ");  // n of the third record: not a number
  WriteBytes(dir.File("kinds.dbf"), bytes);
  for (const char* table : {"clients", "orders", "kinds", "later"}) {
    for (bool forwardOnly : {false, true}) {
      SCOPED_TRACE(std::string(table) + (forwardOnly ? " forward-only" : ""));
      const size_t prepared = c->PreparedCount();
      const std::string direct = Shown(*c, std::string("select * from ") + table, forwardOnly);
      EXPECT_EQ(c->PreparedCount(), prepared);
      // Adding "where 1 = 1" keeps the rows but makes the scan not plain, so the same answer is
      // taken through SQLite.
      EXPECT_EQ(direct, Shown(*c, std::string("select * from ") + table + " where 1 = 1", forwardOnly));
    }
  }
  // Column names match without regard to case or quotes, on both paths.
  EXPECT_EQ(Shown(*c, "select N, \"c\" from kinds", false), Shown(*c, "select n, c from kinds where 1", false));
  // Record 2 is deleted, and record 3's n is not a number, so it reads as null and prints empty.
  EXPECT_EQ(Rows(*c, "select n from kinds"), "1\n\n");
  // SQLite's answers where the scan is not plain or not a table's.
  EXPECT_THROW(Rows(*c, "select nothing from kinds"), Error);
  // A temp table of the same name takes the name over from the DBF table, so the select answers
  // with its empty rows.
  Exec(*c, "create temp table kinds (x integer)");
  EXPECT_EQ(Rows(*c, "select * from kinds"), "");
}

TEST_F(DbfDriver, TablesOfOtherProgramsAppearAndForwardOnlyScansStream) {
  auto other = Open(dir.Path(), true);  // the server name when the database name is empty
  Exec(*other, "create table later (n integer)");
  Exec(*other, "insert into later select id from clients");
  // Each insert doubles the table, so six of them turn its 3 rows into 3 << 6 = 192.
  for (int k = 0; k < 6; ++k) Exec(*other, "insert into later select n + (select count(*) from later) from later");
  Query q;
  // c was opened before later existed and still finds it; with FetchRows 10, the forward-only
  // query never holds more than 10 rows at once.
  q.SetConnection(c.get());
  q.SetUniDirectional(true);
  q.FetchRows = 10;
  q.SetSQL("select n from later");
  q.Open();
  int64_t rows = 0;
  for (; !q.Eof(); q.Next()) {
    EXPECT_LE(q.BufferedRows(), 10u);
    ++rows;
  }
  EXPECT_EQ(rows, 3 << 6);
}

// A forward-only walk, read straight from the file or through SQLite, goes
// on as of its start while the host changes the table under it on the same
// connection: changed, deleted, appended and withdrawn records, memos too,
// and a statement that fails half-way.
TEST_F(DbfDriver, WritesUnderAWalkLeaveItAsOfItsStart) {
  const std::string series = "(with recursive s(value) as (select 1 union all select value + 1 from s where value < 50) "
                             "select value from s)";
  std::string expected;
  for (int k = 1; k <= 50; ++k) expected += std::to_string(k) + "|0|memo" + std::to_string(k) + "\n";
  // The first select is a plain scan read from the file; the second, with its where clause, goes
  // through SQLite.
  for (const char* sql : {"select id, n, m from w", "select id, n, m from w where id > 0"}) {
    SCOPED_TRACE(sql);
    Exec(*c, "create table w (id integer, n integer, m text)");
    Exec(*c, "insert into w select value, 0, 'memo' || value from " + series);
    Exec(*c, "begin");
    // Row 99 is inserted in a transaction, and the walk opens before the rollback withdraws it, so
    // the walk's start includes 99.
    Exec(*c, "insert into w values (99, 0, 'withdrawn')");
    Query walk;
    walk.SetConnection(c.get());
    walk.SetUniDirectional(true);
    walk.FetchRows = 5;
    walk.SetSQL(sql);
    walk.Open();
    Exec(*c, "rollback");
    std::string seen;
    for (int rows = 1; !walk.Eof(); walk.Next(), ++rows) {
      for (int32_t k = 0; k < 3; ++k) seen += (k ? "|" : "") + walk.GetField(k).AsString();
      seen += "\n";
      // After the tenth row, the five-row fetches have read only part of the table when the writes
      // below land.
      if (rows != 10) continue;
      Exec(*c, "update w set n = 1, m = 'changed'");
      Exec(*c, "delete from w where id = 40");
      Exec(*c, "insert into w values (51, 0, 'new')");
      // The case yields 52 for the first value and 'x' for the rest, so the statement fails
      // part-way and none of it stays. It runs outside any transaction, as InTransaction confirms.
      EXPECT_THROW(Exec(*c, "insert into w (id) select case value when 1 then 52 else 'x' end from " + series), Error);
      EXPECT_FALSE(c->InTransaction());
    }
    // The walk still shows the first 50 rows as they were, 40 included, plus 99, but neither 51
    // nor any change.
    EXPECT_EQ(seen, expected + "99|0|withdrawn\n");
    // 50 rows (40 deleted, 51 added), n set to 1 on all but 51, and 52 absent; 'changed' sorts
    // before 'new'.
    EXPECT_EQ(Rows(*c, "select count(*), sum(n), max(id), min(m) from w"), "50|49|51|changed\n");
    Exec(*c, "drop table w");
  }
}

TEST_F(DbfDriver, TwoProcessesAppendingThroughSqlLoseNothing) {
  constexpr int kEach = 150;
  // The fixture's connection is closed before the fork, and each process opens its own.
  c.reset();
  auto append = [&](int who) {
    auto conn = Open(dir.Path());
    Query q;
    q.SetConnection(conn.get());
    q.SetSQL("insert into orders (client, amount) values (:who, :k)");
    for (int k = 0; k < kEach; ++k) {
      q.GetParams().Items(0).SetAsInteger(who);
      // Each process writes amounts 0 to 149 under its own client number.
      q.GetParams().Items(1).SetAsInteger(k);
      q.Execute();
    }
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      append(100);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  append(200);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  c = Open(dir.Path());
  // 150 distinct amounts per client: no append of either process was lost.
  EXPECT_EQ(Rows(*c, "select client, count(distinct amount) from orders where client >= 100 group by client"),
            "100|150\n200|150\n");
}

TEST_F(DbfDriver, BadStatementsAndNamesFailClearly) {
  struct Case {
    const char* sql;
    const char* message;
  };
  // Names are checked for leaving the folder, and SQLite statements that reach other files are
  // refused by the authorizer. Each DBF limit has its own message: an integer column is N(11), so
  // 12 digits are too wide.
  const Case cases[] = {
      {"create table \"../outside\" (a integer)", "would reach outside the folder"},
      {"create table \"a/b\" (a integer)", "would reach outside the folder"},
      {"drop table \"..\"", "would reach outside the folder"},
      {"create virtual table v using dbf('../clients.dbf')", "is not a file name inside the DBF folder"},
      {"attach database 'x.db' as x", "authoriz"},
      {"vacuum into '../escape.db'", "authoriz"},
      {"create index i on clients (id)", "builds no FoxPro index files"},
      {"create unique index i on clients (id)", "builds no FoxPro index files"},
      {"create table t (a timestamp)", "no time-of-day fields"},
      {"create table t (a integer primary key)", "no constraints (primary)"},
      {"create table t (a_long_column_name integer)", "a name has 1 to 10 letters"},
      {"create table t (\"1a\" integer)", "a name has 1 to 10 letters"},
      {"create table clients (a integer)", "exists already"},
      {"insert into clients (id) values (123456789012)", "ID N(11): too wide"},
      {"insert into clients (born) values ('soon')", "takes a date"},
      {"alter table clients drop nothing", "has no column nothing"},
      {"pack missing", "DBF table missing does not exist"},
  };
  for (const Case& k : cases) {
    try {
      Exec(*c, k.sql);
      ADD_FAILURE() << k.sql;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.sql << ": " << e.what();
    }
  }
  // No file was made outside the folder, clients is untouched, and opening a folder that does not
  // exist throws.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/../outside.dbf"));
  EXPECT_EQ(Rows(*c, "select count(*) from clients"), "3\n");
  EXPECT_THROW(Open(dir.File("missing")), Error);
  // A damaged table: the statement fails with the codec's message.
  std::string bytes = ReadBytes(dir.File("orders.dbf"));
  // A record count of 99 is more than the copied file holds; the check looks for "no such table"
  // in the error.
  WriteLE32(bytes.data() + 4, 99);
  WriteBytes(dir.File("broken.dbf"), bytes);
  try {
    Rows(*c, "select * from broken");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velkor::dac::dbf::test
