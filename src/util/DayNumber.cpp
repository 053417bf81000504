/*
 * Converts between proleptic Gregorian dates and day numbers with 400-year era arithmetic, and
 * splits a fractional date-time into a checked day and a rounded time of day, or joins the two
 * back. DayNumberOf and CivilDateOf run the same steps in opposite directions and leave range
 * checks to callers; SplitDateTime is where the day range is enforced.
 */
#include "util/DayNumber.h"

#include <cmath>

namespace velkor {

namespace {

// Day 0 of the era-based algorithm below is 1 March 0000; day 0 of a day
// number is this many days later.
constexpr int64_t kEpochShift = 693899;

}  // namespace

// Era-based conversion (400-year cycles of 146097 days, years starting in
// March so that the leap day is the last day of a year).
int32_t DayNumberOf(int32_t year, int32_t month, int32_t day) {
  // January and February belong to the previous March-based year, so 15 February 2000 is computed
  // as day 351 of year 1999.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  // Floor division: year -1 falls in era -1, not era 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 30 December 1899: era 4, yoe 299, doy 304, doe 109511, and 4 * 146097 + 109511 - 693899
  // gives day 0.
  return static_cast<int32_t>(era * 146097 + doe - kEpochShift);
}

CivilDate CivilDateOf(int32_t dayNumber) {
  const int64_t z = static_cast<int64_t>(dayNumber) + kEpochShift;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d)};
}

bool IsValidDayNumber(int64_t dayNumber) { return dayNumber >= kMinDayNumber && dayNumber <= kMaxDayNumber; }

bool SplitDateTime(double dateTime, int64_t unitsPerDay, int64_t& day, int64_t& timeOfDay) {
  if (!std::isfinite(dateTime)) return false;
  const double whole = std::trunc(dateTime);
  if (whole < kMinDayNumber || whole > kMaxDayNumber) return false;
  day = static_cast<int64_t>(whole);
  // fabs reads the fraction of a negative date-time as time after midnight: -1.25 gives day -1 and
  // 21600000 ms.
  timeOfDay = std::llround(std::fabs(dateTime - whole) * static_cast<double>(unitsPerDay));
  // At ms resolution 1.99999999999 rounds to 86400000, so it becomes day 2 at 0 ms; the carry may
  // step past kMaxDayNumber, hence the check on return.
  if (timeOfDay >= unitsPerDay) {
    timeOfDay -= unitsPerDay;
    ++day;
  }
  return IsValidDayNumber(day);
}

bool SplitDateTime(double dateTime, DayAndTime& out) {
  int64_t day, ms;
  if (!SplitDateTime(dateTime, kMsPerDay, day, ms)) return false;
  out = {static_cast<int32_t>(day), static_cast<int32_t>(ms)};
  return true;
}

double JoinDateTime(int64_t day, double timeOfDay) {
  // A negative day subtracts the fraction, keeping the time positive as SplitDateTime reads it:
  // day -1 and 0.25 give -1.25.
  return day >= 0 ? static_cast<double>(day) + timeOfDay : static_cast<double>(day) - timeOfDay;
}

}  // namespace velkor
