// Text forms of the values the module hands out, as the shell prints them:
// ISO dates and times from day numbers (days from 30 December 1899, the
// time of day as the fraction, kept positive for days before it), floats
// in their shortest exact form, blobs as hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor::shell {

void AppendDate(std::string& out, double dayNumber);      // 2024-05-31
void AppendTime(std::string& out, double dayNumber);      // 13:45:07, .250 when there are milliseconds
void AppendDateTime(std::string& out, double dayNumber);  // date, a blank, time
void AppendFloat(std::string& out, double value);         // 0.1, 1e+300, NaN, Infinity
void AppendInteger(std::string& out, int64_t value);
void AppendHex(std::string& out, std::string_view bytes);  // \x0aff

}  // namespace velkor::shell
