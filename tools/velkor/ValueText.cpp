/*
 * Turns day numbers, floats, integers and byte strings into text appended to out. Dates and times
 * share one split: SplitDayNumber parts a day number into a whole day and milliseconds,
 * AppendCivil makes year-month-day from the day moved to the 1970 count, and AppendClock makes the
 * time; non-finite inputs print as words.
 */
#include "ValueText.h"

#include <charconv>
#include <cmath>

namespace velkor::shell {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixDayOf1899 = -25569;  // 30 December 1899, counted from 1 January 1970

struct Split {
  int64_t day;  // day number
  int64_t ms;   // milliseconds since midnight
};

// Rounded to the millisecond; a carry moves to the next day (also before
// 1899, where the day counts down but the time of day still counts up).
Split SplitDayNumber(double value) {
  const double day = std::trunc(value);
  // trunc goes toward zero and the fraction is taken as its magnitude: -1.25 gives day -1 at
  // 06:00, and -0.5 gives day 0 at 12:00, the same as 0.5.
  int64_t ms = std::llround(std::fabs(value - day) * kMsPerDay);
  auto d = static_cast<int64_t>(day);
  // 0.9999999999 rounds to 86400000 ms and becomes day 1 at 00:00.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    d += 1;
  }
  return {d, ms};
}

void AppendDigits(std::string& out, int64_t value, int width) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  for (int k = static_cast<int>(end - digits); k < width; ++k) out.push_back('0');
  out.append(digits, end);
}

// Proleptic Gregorian date of a count of days from 1 January 1970.
void AppendCivil(std::string& out, int64_t z) {
  // Moves the count to start on 1 March of year 0, in 400-year eras of 146097 days; subtracting
  // 146096 makes the division floor for negatives. Years run March to February, so January and
  // February add 1 to the year. Day 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10:
  // 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0) out.push_back('-');
  AppendDigits(out, year < 0 ? -year : year, 4);
  out.push_back('-');
  AppendDigits(out, month, 2);
  out.push_back('-');
  AppendDigits(out, day, 2);
}

void AppendClock(std::string& out, int64_t ms) {
  AppendDigits(out, ms / 3600000, 2);
  out.push_back(':');
  AppendDigits(out, ms / 60000 % 60, 2);
  out.push_back(':');
  AppendDigits(out, ms / 1000 % 60, 2);
  // Milliseconds show only when not zero: 45907250 gives 12:45:07.250, 45907000 gives 12:45:07.
  if (ms % 1000) {
    out.push_back('.');
    AppendDigits(out, ms % 1000, 3);
  }
}

bool AppendNonFinite(std::string& out, double value) {
  if (std::isfinite(value)) return false;
  out.append(std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity");
  return true;
}

}  // namespace

void AppendDate(std::string& out, double dayNumber) {
  if (AppendNonFinite(out, dayNumber)) return;
  AppendCivil(out, SplitDayNumber(dayNumber).day + kUnixDayOf1899);
}

void AppendTime(std::string& out, double dayNumber) {
  if (AppendNonFinite(out, dayNumber)) return;
  AppendClock(out, SplitDayNumber(dayNumber).ms);
}

void AppendDateTime(std::string& out, double dayNumber) {
  if (AppendNonFinite(out, dayNumber)) return;
  const Split s = SplitDayNumber(dayNumber);
  AppendCivil(out, s.day + kUnixDayOf1899);
  out.push_back(' ');
  AppendClock(out, s.ms);
}

void AppendFloat(std::string& out, double value) {
  if (AppendNonFinite(out, value)) return;
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

void AppendInteger(std::string& out, int64_t value) { AppendDigits(out, value, 0); }

void AppendHex(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append("\\x");
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

}  // namespace velkor::shell
