/*
 * Turns date-time texts from database servers into day numbers by walking a Cursor over the text.
 * A probe first decides whether the text is a time alone; otherwise it reads a date, then an
 * optional time and zone, then an optional " BC" suffix. ReadTime turns hours, minutes, seconds
 * and a fraction into a fraction of a day, and SkipZone steps over a zone offset without applying
 * it. DayNumberOf and JoinDateTime build the result.
 */
#include "dac/IsoDateTime.h"

#include <cmath>

#include "util/DayNumber.h"

namespace velkor::dac {

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // Reads at least minDigits decimal digits (at most 9).
  bool Number(int minDigits, int64_t& out) {
    int n = 0;
    out = 0;
    while (!AtEnd() && n < 9 && s_[pos_] >= '0' && s_[pos_] <= '9') {
      out = out * 10 + (s_[pos_++] - '0');
      ++n;
    }
    return n >= minDigits;
  }
  // Reads a fraction after the decimal point: digits as a value below 1.
  double Fraction() {
    double scale = 0.1, value = 0;
    while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      value += (s_[pos_++] - '0') * scale;
      scale /= 10;
    }
    return value;
  }
  std::string_view Rest() const { return s_.substr(pos_); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

bool ReadTime(Cursor& c, double& timeOfDay) {
  int64_t h, m, s = 0;
  if (!c.Number(1, h) || !c.Take(':') || !c.Number(2, m)) return false;
  double fraction = 0;
  if (c.Take(':')) {
    if (!c.Number(2, s)) return false;
    if (c.Take('.')) fraction = c.Fraction();
  }
  // Hours up to 24 and seconds up to 60 are accepted. For 12:30:15.5 the result is (45015 + 0.5) /
  // 86400, about 0.52101.
  if (h > 24 || m > 59 || s > 60) return false;
  timeOfDay = (static_cast<double>(h * 3600 + m * 60 + s) + fraction) / 86400.0;
  return true;
}

// A zone offset such as +03, -05:30 or +01:02:03; skipped.
bool SkipZone(Cursor& c) {
  // No sign means there is no zone, which is not an error.
  if (!c.Take('+') && !c.Take('-')) return true;
  int64_t part;
  if (!c.Number(2, part)) return false;
  while (c.Take(':')) {
    if (!c.Number(2, part)) return false;
  }
  return true;
}

}  // namespace

std::optional<double> ParseIsoDateTime(std::string_view text) {
  Cursor c(text);
  int64_t year, month, day;
  double timeOfDay = 0;
  // A copy of the cursor does the probing so that c stays at the start. Digits followed by ':'
  // mark a time alone, such as "08:15", which returns a time of day with no date.
  Cursor probe = c;
  int64_t first;
  if (probe.Number(1, first) && probe.Peek() == ':') {
    if (!ReadTime(c, timeOfDay) || !SkipZone(c) || !c.AtEnd()) return std::nullopt;
    return timeOfDay;
  }
  if (!c.Number(4, year) || !c.Take('-') || !c.Number(2, month) || !c.Take('-') || !c.Number(2, day)) {
    return std::nullopt;
  }
  // The year cap keeps both the year and 1 - year within int32 for the casts below.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year > 999999) return std::nullopt;
  // " BC" is tested first because it also begins with a blank, which would otherwise be taken as
  // the time separator and make ReadTime fail.
  if (c.Rest() != " BC" && (c.Take(' ') || c.Take('T'))) {
    if (!ReadTime(c, timeOfDay) || !SkipZone(c)) return std::nullopt;
  }
  if (c.Rest() == " BC") {
    // 1 BC becomes year 0 and 44 BC becomes -43.
    year = 1 - year;
  } else if (!c.AtEnd()) {
    return std::nullopt;
  }
  return JoinDateTime(DayNumberOf(static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)),
                     timeOfDay);
}

}  // namespace velkor::dac
