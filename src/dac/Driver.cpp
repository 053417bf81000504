/*
 * Holds the out-of-line parts of the driver interface: option lookup by name without regard to
 * case, the settings' message text, and a procedure call that always refuses.
 */
#include "dac/Driver.h"

#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac {

void ConnectOptions::Set(std::string_view name, std::string_view value) {
  for (auto& [n, v] : items_) {
    if (SameTextWin1251(n, name)) {
      v.assign(value);
      return;
    }
  }
  // Only a new name is appended; setting a known name again keeps its first spelling and replaces
  // only the value.
  items_.emplace_back(std::string(name), std::string(value));
}

std::string ConnectOptions::Get(std::string_view name) const {
  for (const auto& [n, v] : items_) {
    if (SameTextWin1251(n, name)) return v;
  }
  return {};
}

std::string ConnectSettings::Describe() const {
  std::string text = provider;
  text += " database '";
  text += database;
  text += '\'';
  // A port without a server names localhost: port 5432 alone gives " on localhost:5432".
  if (!server.empty() || port != 0) {
    text += " on ";
    text += server.empty() ? std::string_view("localhost") : std::string_view(server);
    if (port != 0) {
      text += ':';
      text += std::to_string(port);
    }
  }
  return text;
}

void ConnectionDriver::ExecuteProcedure(ProcedureCall& call) {
  throw Error("stored procedure '" + call.name + "' cannot be called: this server has no stored procedures");
}

}  // namespace velkor::dac
