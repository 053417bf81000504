/*
 * Turns time texts into bounds and tests each record against the filter, in this order: flag, user
 * and thread lists, the elapsed minimum, the time range, the case-blind byte search, and last the
 * regular expression, which needs the statement converted to UTF-8. Every condition must hold; an
 * unset one lets any record through.
 */
#include "RecordFilter.h"

#include <algorithm>

#include "util/DayNumber.h"
#include "ToolError.h"
#include "util/TrsLayout.h"
#include "util/Win1251.h"

namespace velkor::logtool {

namespace {

const std::regex kMoment(R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)");
const std::regex kTimeOfDay(R"(^(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$)");

// An absent optional group counts as 0, e.g. the seconds of 12:30.
int32_t Number(const std::ssub_match& m) { return m.matched ? std::stoi(m.str()) : 0; }

// ".5" is 500 ms, ".05" 50 ms.
int32_t Milliseconds(const std::ssub_match& m) {
  if (!m.matched) return 0;
  std::string digits = m.str();
  digits.resize(3, '0');
  return std::stoi(digits);
}

// First is the group index of the hour; minute, second and fraction follow it. 12:30:05.5 gives
// ((12*60+30)*60+5)*1000+500 = 45005500.
int32_t TimeOfDay(const std::smatch& m, size_t first, const std::string& text) {
  const int32_t h = Number(m[first]), mi = Number(m[first + 1]), s = Number(m[first + 2]);
  if (h > 23 || mi > 59 || s > 59) throw ToolError("not a time of day: " + text);
  return ((h * 60 + mi) * 60 + s) * 1000 + Milliseconds(m[first + 3]);
}

template <class T>
bool AnyOrContains(const std::vector<T>& list, T value) {
  return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
}

// Only the text bytes are upper-cased, so the needle must already be upper-case Windows-1251 for
// the match to ignore case.
bool Contains(std::string_view text, std::string_view upperNeedle) {
  return std::search(text.begin(), text.end(), upperNeedle.begin(), upperNeedle.end(), [](char a, char b) {
           return UpperWin1251(static_cast<uint8_t>(a)) == static_cast<uint8_t>(b);
         }) != text.end();
}

}  // namespace

TimeBound ParseTimeBound(const std::string& text, bool endOfDate) {
  std::smatch m;
  // A time of day alone is tried first, since kMoment needs a date.
  if (std::regex_match(text, m, kTimeOfDay)) return {true, static_cast<double>(TimeOfDay(m, 1, text))};
  if (!std::regex_match(text, m, kMoment)) throw ToolError("not a date or time: " + text);
  const int32_t year = Number(m[1]), month = Number(m[2]), day = Number(m[3]);
  // A date that does not come back unchanged from the day-number round trip, or a month outside 1
  // to 12, is refused.
  const int32_t dayNumber = DayNumberOf(year, month, day);
  const CivilDate back = CivilDateOf(dayNumber);
  if (month < 1 || month > 12 || back.year != year || back.month != month || back.day != day) {
    throw ToolError("not a date: " + text);
  }
  // A date alone is midnight of that day, or of the next day when endOfDate, so an exclusive upper
  // bound of a date D still takes all of D.
  if (!m[4].matched) return {false, trs::LogTime(dayNumber + (endOfDate ? 1 : 0), 0)};
  return {false, trs::LogTime(dayNumber, TimeOfDay(m, 4, text))};
}

bool RecordFilter::Accepts(const LogEntry& e) const {
  if (!AnyOrContains(flags, e.flags) || !AnyOrContains(users, e.user) || !AnyOrContains(threads, e.thread)) {
    return false;
  }
  if (e.elapsed < minElapsed) return false;
  if (from || to) {
    DayAndTime t{};
    // A time that cannot be split is rejected whenever any bound is set.
    if (!trs::SplitLogTime(e.time, t)) return false;
    // Time-of-day bounds compare milliseconds since midnight, taking the same hours of every day;
    // the range does not wrap, so from 23:00 to 01:00 takes nothing.
    auto value = [&](const TimeBound& b) { return b.timeOfDay ? static_cast<double>(t.msOfDay) : e.time; };
    if (from && value(*from) < from->value) return false;
    if (to && value(*to) >= to->value) return false;
  }
  if (!grep.empty() && !Contains(e.query, grep)) return false;
  // Converted to UTF-8 only for records that passed every other test.
  return !regex || std::regex_search(Win1251ToUtf8(e.query), *regex);
}

}  // namespace velkor::logtool
