// The aligned table: column names centred over a rule, numbers right-
// aligned, the row count below. Widths come from the first rows (up to
// kLayoutRows, held until then); later rows keep those widths. With a width
// limit the widest columns give way until a line fits, and cells wider than
// their column end in an ellipsis. Without a limit nothing is cut.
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
      : out_(out), limit_(static_cast<size_t>(std::max(width, 0))), cut_(limit_ > 0) {}

  void Begin(const std::vector<Column>& columns) override { columns_ = columns; }

  void Row(const std::vector<Cell>& cells) override {
    if (laidOut_) {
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
    widths_.assign(n, 0);
    right_.assign(n, false);
    for (size_t c = 0; c < n; ++c) {
      widths_[c] = WidthOf(columns_[c].name);
      bool numeric = IsNumberType(columns_[c].type);
      bool anyValue = false;
      bool allNumbers = true;
      for (const auto& row : held_) {
        widths_[c] = std::max(widths_[c], WidthOf(row[c]));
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

  // The largest cap on column widths that lets a line fit the limit.
  void FitToLimit() {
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
      AppendShown(line_, columns_[c].name, cut_ ? room : 0);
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
      const size_t full = WidthOf(cells[c]);
      const size_t width = cut_ ? std::min(full, room) : full;
      const size_t pad = room > width ? room - width : 0;
      if (right_[c]) AppendSpaces(line_, pad);
      AppendShown(line_, cells[c], cut_ ? room : 0);
      if (!right_[c] && c + 1 < cells.size()) AppendSpaces(line_, pad);
    }
    line_.push_back('\n');
  }

  std::FILE* out_;
  size_t limit_;
  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> held_;  // rows before the layout
  std::vector<size_t> widths_;
  std::vector<bool> right_;
  bool laidOut_ = false;
  bool cut_;  // with a limit, cells stay within their column
  std::string line_;  // output not yet written
};

}  // namespace

std::unique_ptr<ResultPrinter> MakeTablePrinter(std::FILE* out, int width) {
  return std::make_unique<TablePrinter>(out, width);
}

}  // namespace velkor::shell
