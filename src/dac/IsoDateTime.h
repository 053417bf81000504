// Date-time texts of database servers as day numbers (util/DayNumber.h):
// days counted from 30 December 1899 with the time of day as the fraction;
// before that day the fraction counts forward from the whole (negative)
// day, so -1.25 is 29 December 1899 06:00.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velkor::dac {

// Reads ISO 8601 texts as servers write them: "YYYY-MM-DD", an optional
// time "HH:MM[:SS[.fraction]]" after a blank or "T", an optional zone
// offset (ignored: the text is wall-clock time) and an optional " BC"; or a
// time alone. Empty when the text is none of these.
std::optional<double> ParseIsoDateTime(std::string_view text);

}  // namespace velkor::dac
