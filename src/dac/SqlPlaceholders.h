// Placeholders of SQL text: ":name" and "?" outside string literals
// (standard and E'' escapes), quoted identifiers, dollar-quoted strings,
// comments (line and nested block) and "::" casts.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velkor::dac {

struct Placeholder {
  size_t begin = 0;       // offset of the ':' or '?'
  size_t end = 0;         // offset after the marker
  std::string_view name;  // ":name" without the colon (quotes removed); empty for "?"
};

std::vector<Placeholder> FindPlaceholders(std::string_view sql);

}  // namespace velkor::dac
