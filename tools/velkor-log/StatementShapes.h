// Statement shapes: a logged statement with its values taken out, so that
// the runs of one statement with different values count together. String
// literals and numbers (dates and times of the log's value texts included)
// become "?", a list of them one "?, ...", and white space one blank;
// identifiers, keywords and quoted names stay as written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkor::logtool {

// The shape of a Windows-1251 statement text.
std::string StatementShape(std::string_view statement);

struct ShapeTotals {
  std::string shape;
  int64_t count = 0;
  int64_t total = 0;  // elapsed milliseconds
  int32_t max = 0;
};

class ShapeRanking {
 public:
  void Add(std::string_view statement, int32_t elapsed);
  // The N shapes of largest total elapsed time (then most runs, then by
  // text), largest first.
  std::vector<ShapeTotals> Top(size_t n) const;

 private:
  std::unordered_map<std::string, ShapeTotals> shapes_;
};

}  // namespace velkor::logtool
