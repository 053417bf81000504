#include "factory/SqlText.h"

#include <algorithm>

#include "util/Error.h"

namespace velkor {

std::string LiteralText(std::string_view Text) {
  std::string quoted;
  quoted.reserve(Text.size());
  for (const char c : Text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

std::string_view PlainIdentifier(std::string_view Name) {
  const auto plain = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
           b == '$';
  };
  if (Name.empty() || !std::all_of(Name.begin(), Name.end(), plain)) {
    throw Error("Not a plain identifier: \"" + std::string(Name) + "\"");
  }
  return Name;
}

}  // namespace velkor
