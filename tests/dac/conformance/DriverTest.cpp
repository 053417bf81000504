#include <cctype>
#include <functional>

#include "DriverUnderTest.h"

namespace velkor::dac::conformance {

std::string DriverTest::Table(Connection& c, const std::string& columns) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "cf_";
  for (char ch : std::string(info->name())) {
    if (ch == '/') break;
    if (std::isalnum(static_cast<unsigned char>(ch))) name += static_cast<char>(std::tolower(ch));
  }
  // Some servers take 31 characters at most (Firebird 3): long names keep
  // their start and a hash of the whole.
  if (name.size() > 24) name = name.substr(0, 16) + std::to_string(std::hash<std::string>{}(name) % 10000000);
  name += "_" + std::to_string(tables_.size());
  try {
    Exec(c, "drop table " + name);  // left over from an interrupted run
  } catch (const Error&) {
  }
  Exec(c, "create table " + name + " (" + columns + ")");
  tables_.push_back(name);
  return name;
}

void DriverTest::TearDown() {
  if (tables_.empty()) return;
  try {
    auto c = Connect();
    for (const std::string& t : tables_) Exec(*c, "drop table " + t);
  } catch (const Error& e) {
    ADD_FAILURE() << "cannot drop the test's tables: " << e.what();
  }
}

std::string DriverName(const ::testing::TestParamInfo<const DriverUnderTest*>& info) { return info.param->name; }

}  // namespace velkor::dac::conformance
