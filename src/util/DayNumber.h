// Day numbers: whole days counted from 30 December 1899 (day 0), and
// date-times as day numbers with the time of day as the fraction. A negative
// date-time keeps its time of day as a positive fraction (-1.25 is
// 29 December 1899, 06:00). Dates are valid from 1 January 0001 to
// 31 December 9999.
#pragma once

#include <cstdint>

namespace velkor {

struct CivilDate {
  int32_t year;
  int32_t month;  // 1 to 12
  int32_t day;    // 1 to 31
};

constexpr int32_t kMinDayNumber = -693593;  // 1 January 0001
constexpr int32_t kMaxDayNumber = 2958465;  // 31 December 9999
constexpr int32_t kMsPerDay = 86400000;

// Day number of a proleptic Gregorian date (no range check).
int32_t DayNumberOf(int32_t year, int32_t month, int32_t day);
// The date of a day number (no range check).
CivilDate CivilDateOf(int32_t dayNumber);
// True for days between kMinDayNumber and kMaxDayNumber.
bool IsValidDayNumber(int64_t dayNumber);

// A date-time split into its day and its milliseconds since midnight,
// rounded to the nearest millisecond (a carry moves to the next day).
struct DayAndTime {
  int32_t day;
  int32_t msOfDay;
};
// False when the date-time is not finite or lies outside the valid days.
bool SplitDateTime(double dateTime, DayAndTime& out);
// The same split at another resolution: the time of day in units of
// 1 / unitsPerDay (86400000000 for microseconds), rounded to the unit.
bool SplitDateTime(double dateTime, int64_t unitsPerDay, int64_t& day, int64_t& timeOfDay);
// A whole day and a time of day (fraction of a day, 0 to 1) as a date-time.
double JoinDateTime(int64_t day, double timeOfDay);

}  // namespace velkor
