#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "IbTestEnv.h"
#include "dac/DriverCall.h"
#include "dac/DriverTable.h"
#include "util/Error.h"

namespace velkor::dac::test {
namespace {

class IbStatements : public IbTest {};
VELKOR_IB_TARGETS(IbStatements);

// The same text again runs without a second prepare, whatever its
// parameter values; other parameter types make another input message only.
TEST_P(IbStatements, SameTextRunsPreparedOnce) {
  auto c = Connect();
  const size_t before = c->PreparedCount();
  Query q;
  q.SetConnection(c.get());
  q.SetSQL("select cast(:v as varchar(20)) || 'x' from rdb$database");
  for (int k = 0; k < 3; ++k) {
    q.GetParams().Items(0).SetAsInteger(k);
    q.Open();
    EXPECT_EQ(q.GetField(0).AsString(), std::to_string(k) + "x");
    q.Close();
  }
  q.GetParams().Items(0).SetAsString("s");
  q.Open();
  EXPECT_EQ(q.GetField(0).AsString(), "sx");
  EXPECT_EQ(c->PreparedCount(), before + 1);
}

// DDL on one connection while another of its group holds prepared
// statements and has read the table: neither blocks it, and the other sees
// the new shape at its next statement.
TEST_P(IbStatements, DdlIsVisibleToTheNextStatementOfTheGroup) {
  auto group = std::make_shared<ConnectionGroup>();
  auto a = Connect("win1251", group);
  auto b = Connect("win1251", group);
  Exec(*a, "recreate table ib_ddl (x integer)");
  Exec(*a, "insert into ib_ddl values (1)");
  EXPECT_EQ(Scalar(*b, "select count(*) from ib_ddl"), "1");
  Query star;
  star.SetConnection(b.get());
  star.SetSQL("select * from ib_ddl");
  star.Open();
  EXPECT_EQ(star.FieldCount(), 1);
  star.Close();
  Exec(*a, "alter table ib_ddl add y integer");
  star.Open();
  EXPECT_EQ(star.FieldCount(), 2);
  star.Close();
  Exec(*a, "drop table ib_ddl");
  EXPECT_THROW(Scalar(*b, "select count(*) from ib_ddl"), Error);
}

// Outside the group (another process, say) a connection that holds the
// table makes DDL wait a bounded time and then fail saying so, instead of
// hanging for as long as the other keeps it.
TEST_P(IbStatements, DdlOutsideTheGroupFailsWhileAnotherHoldsTheTable) {
  auto a = Connect();
  auto b = Connect();
  Exec(*a, "recreate table ib_held (x integer)");
  EXPECT_EQ(Scalar(*b, "select count(*) from ib_held"), "0");
  const Error e = ErrorOf([&] { Exec(*a, "drop table ib_held"); });
  EXPECT_NE(std::string(e.what()).find("IB_HELD\" is in use"), std::string::npos) << e.what();
  EXPECT_TRUE(a->Connected());
  b->Disconnect();
  Exec(*a, "drop table ib_held");
}

// Schema changes of two attachments at once touch the same system rows,
// and the server fails one of them with an update conflict: the driver
// runs that one again, so every change goes through.
TEST_P(IbStatements, ConcurrentSchemaChangesAllGoThrough) {
  constexpr int kTables = 15;
  std::string failures[2];
  const auto work = [&](int k) {
    try {
      auto c = Connect();
      const std::string prefix = "ib_cc" + std::to_string(k) + "_";
      for (int i = 0; i < kTables; ++i) Exec(*c, "recreate table " + prefix + std::to_string(i) + " (x integer)");
      for (int i = 0; i < kTables; ++i) Exec(*c, "drop table " + prefix + std::to_string(i));
    } catch (const Error& e) {
      failures[k] = e.what();
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
}

// Outside an explicit transaction each statement commits; SET TRANSACTION
// opens one that ROLLBACK undoes and COMMIT keeps.
TEST_P(IbStatements, ExplicitTransactionsCommitOrRollBack) {
  auto group = std::make_shared<ConnectionGroup>();
  auto c = Connect("win1251", group);
  auto other = Connect("win1251", group);
  Exec(*c, "recreate table ib_tx (x integer)");
  Exec(*c, "insert into ib_tx values (1)");
  EXPECT_EQ(Scalar(*other, "select count(*) from ib_tx"), "1");
  Exec(*c, "set transaction");
  Exec(*c, "insert into ib_tx values (2)");
  EXPECT_EQ(Scalar(*c, "select count(*) from ib_tx"), "2");
  EXPECT_EQ(Scalar(*other, "select count(*) from ib_tx"), "1");
  Exec(*c, "rollback");
  EXPECT_EQ(Scalar(*c, "select count(*) from ib_tx"), "1");
  Exec(*c, "set transaction");
  Exec(*c, "insert into ib_tx values (3)");
  Exec(*c, "commit");
  EXPECT_EQ(Scalar(*other, "select count(*) from ib_tx"), "2");
  Exec(*c, "drop table ib_tx");
}

// A procedure by name: inputs in order, outputs by name or position,
// missing ones appended.
TEST_P(IbStatements, ProceduresTakeInputsAndFillOutputs) {
  auto c = Connect();
  Exec(*c, "recreate sequence ib_gen");
  Exec(*c,
       "create or alter procedure ib_sp(delta integer, tag varchar(10)) returns (id integer, echo varchar(20)) as "
       "begin id = gen_id(ib_gen, delta); echo = tag || '!'; end");
  ProcedureCall call;
  call.name = "ib_sp";
  call.params.push_back({Param("delta"), ParamDirection::Input});
  call.params.back().value.SetAsInteger(5);
  call.params.push_back({Param("tag"), ParamDirection::Input});
  call.params.back().value.SetAsString("\xEF\xF0\xE8");  // "при"
  call.params.push_back({Param(), ParamDirection::Output});
  Connection& conn = *c;
  DriverCall(*conn.Core())([&](ConnectionDriver& d) { d.ExecuteProcedure(call); });
  ASSERT_EQ(call.params.size(), 4u);
  EXPECT_EQ(call.params[2].value.AsInteger(), 5);
  EXPECT_EQ(call.params[3].value.Name(), "ECHO");
  EXPECT_EQ(call.params[3].value.Bytes(), "\xEF\xF0\xE8!");
  call.name = "no_such_procedure";
  EXPECT_THROW(DriverCall(*conn.Core())([&](ConnectionDriver& d) { d.ExecuteProcedure(call); }), Error);
  Exec(*c, "drop procedure ib_sp");
  Exec(*c, "drop sequence ib_gen");
}

// A new database with the creation lines: page size and default
// character set read back from it.
TEST_P(IbStatements, CreatedDatabaseHasPageSizeAndCharset) {
  const std::string dir = GetParam() == IbTarget::Server ? testsupport::FbEnv("VELKOR_FB_DIR") : Local().Dir();
  const std::string file = dir + "/created.fdb";
  std::filesystem::remove(file);
  ConnectSettings settings;
  settings.provider = "Interbase";
  settings.server = Server();
  settings.database = file;
  FindDriver("Interbase").createDatabase(settings, testsupport::FbCreationLines());
  auto c = testsupport::FbConnection(Server(), file);
  c->Connect();
  EXPECT_EQ(Scalar(*c, "select mon$page_size from mon$database"), "4096");
  EXPECT_EQ(Scalar(*c, "select trim(rdb$character_set_name) from rdb$database"), "WIN1251");
  c.reset();
  const Error e = [&] {
    try {
      FindDriver("Interbase").createDatabase(settings, testsupport::FbCreationLines());
    } catch (const Error& error) {
      return error;
    }
    return Error("no error");
  }();
  EXPECT_NE(std::string(e.what()).find("cannot create"), std::string::npos) << e.what();
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace velkor::dac::test
