/*
 * Option looks names up without regard to case, returning the first match or an empty string when
 * the name is absent. Describe builds the target text that error messages name.
 */
#include "dac/Driver.h"

#include "util/Win1251.h"

namespace velkor::dac {

std::string ConnectSettings::Option(std::string_view name) const {
  for (const auto& [n, v] : options) {
    if (SameTextWin1251(n, name)) return v;
  }
  return {};
}

std::string ConnectSettings::Describe() const {
  std::string text = provider + " database '" + database + "'";
  // Port 5433 with no server gives " on localhost:5433"; no server and port 0 add nothing.
  if (!server.empty() || port != 0) {
    text += " on " + (server.empty() ? std::string("localhost") : server);
    if (port != 0) text += ":" + std::to_string(port);
  }
  return text;
}

}  // namespace velkor::dac
