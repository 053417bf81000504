/*
 * Reduces a statement to its shape in two passes. The first walks the bytes, folding each
 * white-space run to one blank and dropping leading and trailing white space, replacing
 * single-quoted strings and numbers with ?, and copying double-quoted names whole. The second
 * folds comma-separated runs of ? into one. ShapeRanking keys its totals by the shape, and Top
 * sorts copies of them.
 */
#include "StatementShapes.h"

#include <algorithm>

namespace velkor::logtool {

namespace {

// Blank, and tab through CR (9 to 13).
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Letters of Windows-1251 above 0x7F count as identifier characters.
bool IsNameChar(uint8_t c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c == '@' ||
         c == '#' || c >= 0x80;
}

// Past the end reads as 0, so lookahead needs no bounds checks.
uint8_t At(std::string_view s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }

// The end of a quoted run that starts at i with Quote, a doubled quote
// standing for itself.
size_t QuotedEnd(std::string_view s, size_t i, char quote) {
  // A doubled quote is skipped as part of the text; an unclosed quote runs to the end.
  for (++i; i < s.size(); ++i) {
    if (s[i] != quote) continue;
    if (At(s, i + 1) != static_cast<uint8_t>(quote)) return i + 1;
    ++i;
  }
  return s.size();
}

// The end of a number at i: digits, groups joined by ".", "," or ":" (the
// log writes floats with a decimal comma and dates as DD.MM.YYYY), and an
// exponent.
size_t NumberEnd(std::string_view s, size_t i) {
  while (IsDigit(At(s, i))) ++i;
  // A separator counts only when a digit follows, so 1,2 is one number, while 1, 2 is two.
  while ((At(s, i) == '.' || At(s, i) == ',' || At(s, i) == ':') && IsDigit(At(s, i + 1))) {
    for (++i; IsDigit(At(s, i));) ++i;
  }
  // An exponent needs a digit after e and an optional sign; in 1e the number stops before the e.
  if ((At(s, i) == 'e' || At(s, i) == 'E')) {
    size_t j = i + 1;
    if (At(s, j) == '+' || At(s, j) == '-') ++j;
    if (IsDigit(At(s, j))) {
      for (i = j; IsDigit(At(s, i));) ++i;
    }
  }
  return i;
}

// "?, ?, ?" (with or without blanks) becomes "?, ...".
std::string CollapseLists(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // One blank is allowed on each side of each comma, matching the single blanks the first pass
  // leaves: ?,? and ? , ? both become ?, ...
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '?') {
      out += s[i++];
      continue;
    }
    size_t end = i + 1;
    bool list = false;
    for (;;) {
      size_t k = end;
      if (At(s, k) == ' ') ++k;
      if (At(s, k) != ',') break;
      ++k;
      if (At(s, k) == ' ') ++k;
      if (At(s, k) != '?') break;
      end = k + 1;
      list = true;
    }
    out += list ? "?, ..." : "?";
    i = end;
  }
  return out;
}

}  // namespace

std::string StatementShape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (IsSpace(c)) {
      space = true;
      ++i;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    if (c == '\'') {
      // The literal's contents are dropped, so 'a' and 'b' give one shape.
      i = QuotedEnd(s, i, '\'');
      out += '?';
    } else if (c == '"') {
      const size_t end = QuotedEnd(s, i, '"');
      out.append(s.substr(i, end - i));
      i = end;
    } else if (IsDigit(c) && (i == 0 || !IsNameChar(At(s, i - 1)))) {
      i = NumberEnd(s, i);
      out += '?';
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return CollapseLists(out);
}

void ShapeRanking::Add(std::string_view statement, int32_t elapsed) {
  std::string shape = StatementShape(statement);
  ShapeTotals& t = shapes_[shape];
  // The shape moves into the totals only when the entry is new; the map already holds its own copy
  // as the key.
  if (t.count == 0) t.shape = std::move(shape);
  ++t.count;
  t.total += elapsed;
  // max starts at the first run's elapsed, so an only run with negative elapsed still sets it.
  t.max = t.count == 1 ? elapsed : std::max(t.max, elapsed);
}

std::vector<ShapeTotals> ShapeRanking::Top(size_t n) const {
  std::vector<ShapeTotals> all;
  all.reserve(shapes_.size());
  for (const auto& [shape, totals] : shapes_) all.push_back(totals);
  // Ties on total fall to count, then text, so equal totals come out in a fixed order whatever the
  // hash order.
  const auto larger = [](const ShapeTotals& a, const ShapeTotals& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.count != b.count) return a.count > b.count;
    return a.shape < b.shape;
  };
  const size_t keep = std::min(n, all.size());
  // Only the first keep entries are sorted; the rest are cut off.
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(), larger);
  all.resize(keep);
  return all;
}

}  // namespace velkor::logtool
