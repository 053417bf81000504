// A PostgreSQL session for each test, in a schema of its own (named after
// the test) so that tests may run in parallel against one server. The
// server comes from the VELKOR_PG_* variables (scripts/pg start).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "factory/TPgDatabaseFactory.h"
#include "factory/TPoolQuery.h"
#include "session/TPgDatabase.h"
#include "session/TSQLQuery.h"
#include "support/PgTestServer.h"
#include "util/ComObject.h"
#include "util/TTextList.h"
#include "values/TVariant.h"

namespace velkor::testing_pg {

using testsupport::PgEnv;

// Factories made here are never registered anywhere.
class NoRegistry final : public TFactoryRegistry {
 public:
  void AppendFactory(TSqlDatabaseFactory*) override {}
  void RemoveFactory(TSqlDatabaseFactory*) override {}
  bool FindFactory(const TText&, ComPtr<IInternalFactory>&) override { return false; }
};

inline NoRegistry& Registry() {
  static NoRegistry registry;
  return registry;
}

// A factory for the test server; Server overrides host:port.
inline ComPtr<TPgDatabaseFactory> MakeFactory(const std::string& schema, const std::string& server = "") {
  const std::string params = testsupport::PgParamText("Schema=" + schema + "\r\n", "\r\n", server);
  TText text;
  text.Add(std::string_view(params));
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(text);
  static constexpr TFactoryClasses kClasses{&TPgDatabase::Create, &TPoolQuery::CreatePlain};
  return ComPtr<TPgDatabaseFactory>(new TPgDatabaseFactory(&Registry(), list, kClasses));
}

// The text of a value, by the two-call convention.
inline std::string TextOf(IVariant* value) {
  int32_t size = 0;
  if (!value || value->GetString(nullptr, &size, 0) != S_OK) return "<no text>";
  std::string text(static_cast<size_t>(size) + 1, '\0');
  if (size > 0 && value->GetString(text.data(), &size, 0) != S_OK) return "<no text>";
  text.resize(static_cast<size_t>(size));
  return text;
}

inline ComPtr<TVariant> NewValue() { return ComPtr<TVariant>(new TVariant); }

inline ComPtr<TVariant> TextValue(std::string_view text) {
  auto v = NewValue();
  v->SetValue(text.data(), 10, static_cast<int32_t>(text.size()), 0);
  return v;
}

template <class T>
ComPtr<TVariant> NumberValue(T number, int32_t code) {
  auto v = NewValue();
  v->SetValue(&number, code, sizeof number, 0);
  return v;
}

// The pending error of a query object, taken.
inline std::string LastError(ISqlQuery* query) {
  auto v = NewValue();
  IVariant* raw = v.get();
  if (query->GetLastError(&raw) != S_OK) return "<failed>";
  return TextOf(raw);
}

class PgSession : public ::testing::Test {
 protected:
  static constexpr int32_t kUser = 7;

  void SetUp() override {
    ASSERT_NE(std::getenv("VELKOR_PG_PORT"), nullptr) << "start the server with eval \"$(scripts/pg start)\"";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    schema_ = Lower(std::string("t_") + info->test_suite_name() + "_" + info->name());
    for (char& c : schema_)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    schema_.resize(std::min<size_t>(schema_.size(), 63));
    Admin({"drop schema if exists " + schema_ + " cascade", "create schema " + schema_});
    factory_ = MakeFactory(schema_);
    factory_->PrepareDatabase();
    ISqlDatabase* session = nullptr;
    ASSERT_EQ(factory_->CreateSession(&session, kUser), S_OK);
    db_ = ComPtr<ISqlDatabase>::Adopt(session);
  }

  void TearDown() override {
    if (!factory_) return;
    db_.reset();
    if (factory_) factory_->Close();
    factory_.reset();
    Admin({"drop schema if exists " + schema_ + " cascade"});
  }

  // Runs statements on a connection of its own, outside the module.
  static void Admin(std::initializer_list<std::string> statements) {
    const auto c = testsupport::PgConnection();
    c->Connect();
    dac::Query q;
    q.SetConnection(c.get());
    q.ParamCheck = false;
    for (const std::string& sql : statements) {
      q.SetSQL(sql);
      q.Execute();
    }
  }

  // Runs a statement through the session; the test fails when it fails.
  ComPtr<ISqlQuery> Exec(const std::string& sql) {
    ISqlQuery* query = nullptr;
    EXPECT_EQ(db_->ExecQuery(sql.c_str(), 0, &query), S_OK) << sql;
    return ComPtr<ISqlQuery>::Adopt(query);
  }

  // The first column of the first row of a select, as text.
  std::string Scalar(const std::string& sql) {
    ComPtr<ISqlQuery> q = Exec(sql);
    if (!q || !q->GetActive() || q->GetRecordCount() == 0) return "<no row>";
    IVariant* v = nullptr;
    if (q->GetFieldValue(0, &v) != S_OK) return "<no field>";
    ComPtr<IVariant> value = ComPtr<IVariant>::Adopt(v);
    return value->IsNull() ? "<null>" : TextOf(v);
  }

  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  std::string schema_;
  ComPtr<TPgDatabaseFactory> factory_;
  ComPtr<ISqlDatabase> db_;
};

}  // namespace velkor::testing_pg
