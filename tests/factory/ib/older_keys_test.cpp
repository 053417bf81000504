// The InterBase factory's older keys: server and database from "SERVER
// NAME" or "SERVER", the user from "USER NAME". No connection is made.
#include <gtest/gtest.h>

#include <string>

#include "factory/FactoryTestSupport.h"
#include "factory/TIbDatabaseFactory.h"

namespace velkor::test {
namespace {

struct OlderKeyCase {
  const char* params;  // lines after "Provider=Interbase"
  const char* server;
  const char* database;
  const char* user;
};

TEST(IbFactoryKeys, OlderKeysGiveServerDatabaseAndUser) {
  const OlderKeyCase cases[] = {
      // A local path: its colon is followed by a backslash.
      {"SERVER NAME=C:\\DATA\\MAIN.GDB", "", "C:\\DATA\\MAIN.GDB", ""},
      {"SERVER NAME=dbsrv:/var/db/main.fdb", "dbsrv", "/var/db/main.fdb", ""},
      // The first colon splits; the rest is the server's own path.
      {"SERVER NAME=srv:C:\\DATA\\MAIN.GDB", "srv", "C:\\DATA\\MAIN.GDB", ""},
      {"server name=dbsrv/3051:/db/a.fdb", "dbsrv/3051", "/db/a.fdb", ""},
      {"SERVER NAME=/var/db/main.fdb", "", "/var/db/main.fdb", ""},
      {"SERVER NAME=srv:", "srv", "", ""},
      // "SERVER" is the base key "Server" too: it splits when no database is given.
      {"Server=dbsrv:/var/db/main.fdb", "dbsrv", "/var/db/main.fdb", ""},
      {"Server=dbsrv", "dbsrv", "dbsrv", ""},
      {"SERVER NAME=a:/x.fdb\nServer=b:/y.fdb", "a", "/x.fdb", ""},
      // One of the two missing: the older key gives both.
      {"Server=srv\nSERVER NAME=other:/x.fdb", "other", "/x.fdb", ""},
      {"DataBase=/given.fdb\nSERVER NAME=dbsrv:/x.fdb", "dbsrv", "/x.fdb", ""},
      // Both given: the older keys are not read.
      {"Server=srv\nDataBase=/given.fdb\nSERVER NAME=other:/x.fdb", "srv", "/given.fdb", ""},
      // No older key: the database file stays as given (in-process engine).
      {"DataBase=/local/db.fdb", "", "/local/db.fdb", ""},
      {"USER NAME=sysdba", "", "", "sysdba"},
      {"UserName=alice\nUSER NAME=sysdba", "", "", "alice"},
      {"UserName=\nuser name=bob", "", "", "bob"},
  };
  FakeRegistry registry;
  for (const OlderKeyCase& k : cases) {
    SCOPED_TRACE(k.params);
    const ComPtr<TIbDatabaseFactory> factory(new TIbDatabaseFactory(
        &registry, ParamList(std::string("Provider=Interbase\nSQLLOG=NO\n") + k.params), kTestClasses));
    EXPECT_EQ(factory->Server(), k.server);
    EXPECT_EQ(factory->DataBase(), k.database);
    EXPECT_EQ(factory->UserName(), k.user);
  }
}

}  // namespace
}  // namespace velkor::test
