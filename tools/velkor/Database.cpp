/*
 * Opens one database for the shell. The set makes a factory from the parameter text; info carries
 * the identifier on success and the error text on failure. One session is then made on the
 * factory, and the destructor releases the session before closing the factory.
 */
#include "Database.h"

#include <stdexcept>

#include "Cp1251.h"
#include "Values.h"

namespace velkor::shell {

namespace {

constexpr int32_t kUserId = 0;

}  // namespace

Database::Database(ISqlDatabaseSet& set, const std::string& paramText) : paramText_(paramText) {
  ComPtr<IVariant> info;
  const HRESULT status = set.CreateFactory(paramText.c_str(), factory_.Put(), info.Put());
  const std::string text = info ? Cp1251::Get().ToUtf8(TextOf(*info)) : std::string();
  if (status != S_OK || !factory_) {
    throw std::runtime_error(text.empty() ? "the module made no factory of the parameter text" : text);
  }
  identifier_ = text;
  // The factory is closed before throwing, because the destructor never runs when a constructor
  // throws.
  if (factory_->CreateSession(session_.Put(), kUserId) != S_OK || !session_) {
    factory_->Close();
    throw std::runtime_error("the factory " + identifier_ + " made no session");
  }
}

Database::~Database() {
  session_.Reset();
  if (factory_) factory_->Close();
}

}  // namespace velkor::shell
