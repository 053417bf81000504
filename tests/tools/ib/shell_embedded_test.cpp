// The shell with no parameter text: the embedded default, a Firebird
// database file in the working directory made on first use through the
// in-process engine. No server is involved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/ShellProcess.h"

namespace velkor::testsupport {
namespace {

using ::testing::HasSubstr;

class ShellEmbeddedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters of this buffer in place, so the buffer must be
    // writable and the folder's name is known only after the call succeeds.
    char folder[] = "/tmp/velkor-embedded-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Each test gets a folder of its own, which RunShell uses as the shell's working directory, so
    // the default database file lands here and nowhere shared.
    folder_ = folder;
  }
  // The path is quoted for the shell, and rm -rf also takes subfolders such as shop made by the
  // --db test.
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Paths are relative to the test's folder, and stat succeeding is taken as the name existing,
  // whether file or directory.
  bool Exists(const std::string& name) const {
    struct stat s {};
    return stat((folder_ + "/" + name).c_str(), &s) == 0;
  }

  std::string folder_;
};

// Two separate shell processes: the row found by the second one must have been written to the
// database file by the first.
TEST_F(ShellEmbeddedTest, AFreshFolderGetsItsDatabaseAndASecondStartFindsTheData) {
  // No arguments at all selects the embedded default, and the statements come on standard input.
  const ShellResult first = RunShell({}, "create table notes (id integer, body varchar(40));\n"
                                         "insert into notes values (1, 'Первая запись');\n",
                                     {{}, folder_});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(Exists("velkor.fdb"));

  const ShellResult second = RunShell({"-c", "select id, body from notes"}, "", {{}, folder_});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr(" Первая запись\n(1 row)\n"));
  EXPECT_THAT(second.out, HasSubstr(" ID |     BODY\n"));  // Firebird keeps unquoted names in upper case
}

// A relative --db path is taken from the working directory, and the test expects the shop
// subfolder and its file to appear while the default file is never made.
TEST_F(ShellEmbeddedTest, DbNamesAnotherFileAndTheCatalogueCommandsWork) {
  const ShellResult r = RunShell({"--db", "shop/main.fdb"}, "create table goods (id integer not null primary key);\n"
                                                              "\\d\n"
                                                              "\\gen goods\n"
                                                              "\\key goods\n"
                                                              "\\type 16\n",
                                 {{}, folder_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("shop/main.fdb"));
  EXPECT_FALSE(Exists("velkor.fdb"));
  EXPECT_THAT(r.out, HasSubstr(" GOODS"));
  // The first key of a new generator comes out as 101, as it does on PostgreSQL, but the type name
  // is upper case here.
  EXPECT_THAT(r.out, HasSubstr("generator goods created\n101\nTIMESTAMP\n"));
}

}  // namespace
}  // namespace velkor::testsupport
