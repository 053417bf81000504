// The aligned table: column names centred over a rule, numbers right-
// aligned, the row count below. Widths come from the first rows (up to
// kLayoutRows, held until then); a later row with a wider value widens its
// column from there on. With a width limit the widest columns give way
// until a line fits, and only then are cells cut, ending in an ellipsis.
#include <algorithm>
#include <numeric>

#include "CellText.h"
#include "ResultPrinter.h"

namespace velkor::shell {

namespace {

constexpr size_t kLayoutRows = 1000;
constexpr size_t kMinColumn = 3;
constexpr size_t kFlushBytes = 1 << 16;

class TablePrinter : public ResultPrinter {
 public:
  TablePrinter(std::FILE* out, int width)
      : out_(out), limit_(static_cast<size_t>(std::max(width, 0))) {}

  void Begin(const std::vector<Column>& columns) override { columns_ = columns; }

  void Row(const std::vector<Cell>& cells) override {
    if (laidOut_) {
      Widen(cells);
      AppendRow(cells);
      if (line_.size() >= kFlushBytes) Flush(line_, out_);
      return;
    }
    held_.push_back(cells);
    if (held_.size() == kLayoutRows) LayOut();
  }

  void End(int64_t rows) override {
    if (!laidOut_) LayOut();
    line_.append(rows == 1 ? "(1 row)\n\n" : "(" + std::to_string(rows) + " rows)\n\n");
    Flush(line_, out_);
  }

 private:
  void LayOut() {
    laidOut_ = true;
    const size_t n = columns_.size();
    natural_.assign(n, 0);
    right_.assign(n, false);
    for (size_t c = 0; c < n; ++c) {
      natural_[c] = WidthOf(columns_[c].name);
      bool numeric = IsNumberType(columns_[c].type);
      bool anyValue = false;
      bool allNumbers = true;
      for (const auto& row : held_) {
        natural_[c] = std::max(natural_[c], WidthOf(row[c]));
        if (row[c].null) continue;
        anyValue = true;
        allNumbers = allNumbers && LooksNumeric(row[c].text);
      }
      // Decimal columns arrive as text: their values tell.
      right_[c] = numeric || (columns_[c].type == 10 && anyValue && allNumbers);
    }
    FitToLimit();
    AppendHeader();
    for (const auto& row : held_) AppendRow(row);
    held_.clear();
    Flush(line_, out_);
  }

  void Widen(const std::vector<Cell>& cells) {
    bool wider = false;
    for (size_t c = 0; c < cells.size(); ++c) {
      const size_t width = WidthOf(cells[c]);
      if (width > natural_[c]) {
        natural_[c] = width;
        wider = true;
      }
    }
    if (wider) FitToLimit();
  }

  // The natural widths under the largest cap that lets a line fit the limit.
  void FitToLimit() {
    widths_ = natural_;
    const size_t n = widths_.size();
    if (limit_ == 0 || n == 0) return;
    const size_t frame = 3 * (n - 1) + 2;
    const auto total = [&](size_t cap) {
      size_t sum = frame;
      for (const size_t w : widths_) sum += std::min(w, cap);
      return sum;
    };
    const size_t widest = *std::max_element(widths_.begin(), widths_.end());
    if (total(widest) <= limit_) return;
    size_t low = kMinColumn;
    size_t high = widest;
    while (low < high) {
      const size_t mid = (low + high + 1) / 2;
      if (total(mid) <= limit_) low = mid; else high = mid - 1;
    }
    for (size_t& w : widths_) w = std::min(w, low);
  }

  void AppendHeader() {
    for (size_t c = 0; c < columns_.size(); ++c) {
      line_.append(c ? " | " : " ");
      const size_t room = widths_[c];
      const size_t shown = std::min(WidthOf(columns_[c].name), room);
      const size_t before = (room - shown) / 2;
      AppendSpaces(line_, before);
      AppendShown(line_, columns_[c].name, room);
      if (c + 1 < columns_.size()) AppendSpaces(line_, room - shown - before);
    }
    line_.push_back('\n');
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (c) line_.push_back('+');
      line_.append(widths_[c] + 2, '-');
    }
    line_.push_back('\n');
  }

  void AppendRow(const std::vector<Cell>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      line_.append(c ? " | " : " ");
      const size_t room = widths_[c];
      const size_t width = std::min(WidthOf(cells[c]), room);
      const size_t pad = room - width;
      if (right_[c]) AppendSpaces(line_, pad);
      AppendShown(line_, cells[c], room);
      if (!right_[c] && c + 1 < cells.size()) AppendSpaces(line_, pad);
    }
    line_.push_back('\n');
  }

  std::FILE* out_;
  size_t limit_;
  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> held_;  // rows before the layout
  std::vector<size_t> natural_;  // the widest value (or name) of each column so far
  std::vector<size_t> widths_;   // as shown: natural, capped to fit the limit
  std::vector<bool> right_;
  bool laidOut_ = false;
  std::string line_;  // output not yet written
};

}  // namespace

std::unique_ptr<ResultPrinter> MakeTablePrinter(std::FILE* out, int width) {
  return std::make_unique<TablePrinter>(out, width);
}

}  // namespace velkor::shell
