// The conformance suite: the cases every data-access driver must pass on
// its real server, run once per row of the driver table below
// (DriversUnderTest.cpp). A row says how to reach the driver's test server,
// which optional abilities the driver has, and the few pieces of SQL that
// differ between dialects; the cases are written once, against the layer's
// public API only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "support/DacStatements.h"
#include "util/Error.h"

namespace velkor::dac::conformance {

using testsupport::ErrorOf;
using testsupport::Exec;
using testsupport::Scalar;

struct Capabilities {
  bool streams = true;            // forward-only results stream with bounded memory
  bool procedures = false;        // stored procedures with output parameters
  bool databaseCreation = false;  // Provider::createDatabase
  bool schemas = false;           // named schemas in object names
  bool keys = true;               // primary keys (unique values) are enforced
  bool notNull = true;            // columns keep NOT NULL
  bool timestamps = true;         // a column type holds a date with its time of day
  bool textNulls = true;          // a text column keeps null apart from the empty text
};

// Column types of the dialect, as a CREATE TABLE takes them.
struct ColumnTypes {
  std::string smallint = "smallint";
  std::string integer = "integer";
  std::string bigint = "bigint";
  std::string floating = "double precision";
  std::string varchar20 = "varchar(20)";
  std::string varchar200 = "varchar(200)";
  std::string memo = "text";
  std::string date = "date";
  std::string timestamp = "timestamp";
  std::string blob = "blob";
};

struct DriverUnderTest {
  std::string name;  // the suffix of every test name: "PostgreSQL", ...
  Capabilities can;
  // A configured, not yet connected connection to the test database, with
  // the client charset given ("win1251" unless a case asks for another).
  std::function<std::unique_ptr<Connection>(std::string_view charset)> configure;
  // The charsets the driver is tried with where text matters.
  std::vector<std::string> charsets{"win1251"};
  ColumnTypes types;
  // A select of one integer column "i" numbered 1 to n, in that order.
  std::function<std::string(int n)> series;
  // Appended to a select that reads no table ("" or " from <one-row table>").
  std::string dual;
  // The statement that opens the host's explicit transaction.
  std::string begin = "begin";
};

const std::vector<const DriverUnderTest*>& DriversUnderTest();

class DriverTest : public ::testing::TestWithParam<const DriverUnderTest*> {
 protected:
  const DriverUnderTest& D() const { return *GetParam(); }

  std::unique_ptr<Connection> Connect(std::string_view charset = "win1251") const {
    auto c = D().configure(charset);
    c->Connect();
    return c;
  }
  // "select <list>" of the dialect, reading no table.
  std::string Select(const std::string& list) const { return "select " + list + D().dual; }
  // A table of this test, made anew; dropped again when the test ends.
  std::string Table(Connection& c, const std::string& columns);

  void TearDown() override;

 private:
  std::vector<std::string> tables_;
  std::unique_ptr<Connection> cleaner_;
};

// The row's name as the test-name suffix.
std::string DriverName(const ::testing::TestParamInfo<const DriverUnderTest*>& info);

}  // namespace velkor::dac::conformance

// Runs the parameterised suite Suite over every driver of the table.
#define VELKOR_CONFORMANCE(Suite)                                                                       \
  INSTANTIATE_TEST_SUITE_P(Drivers, Suite,                                                              \
                           ::testing::ValuesIn(::velkor::dac::conformance::DriversUnderTest()),         \
                           ::velkor::dac::conformance::DriverName)
