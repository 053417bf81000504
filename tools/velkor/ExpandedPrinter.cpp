// One column per line: each row under a "-[ RECORD n ]" rule, names padded
// to the longest. With a width limit, values end in an ellipsis where a
// line would not fit.
#include <algorithm>

#include "CellText.h"
#include "ResultPrinter.h"

namespace velkor::shell {

namespace {

constexpr size_t kMinValue = 3;

class ExpandedPrinter : public ResultPrinter {
 public:
  ExpandedPrinter(std::FILE* out, int width) : out_(out), limit_(static_cast<size_t>(std::max(width, 0))) {}

  void Begin(const std::vector<Column>& columns) override {
    columns_ = columns;
    nameWidth_ = 0;
    for (const Column& c : columns_) nameWidth_ = std::max(nameWidth_, WidthOf(c.name));
    room_ = limit_ ? std::max(limit_ > nameWidth_ + 3 ? limit_ - nameWidth_ - 3 : 0, kMinValue) : 0;
  }

  void Row(const std::vector<Cell>& cells) override {
    const std::string label = "-[ RECORD " + std::to_string(++rows_) + " ]";
    size_t widest = 0;
    for (const Cell& cell : cells) widest = std::max(widest, WidthOf(cell));
    size_t rule = nameWidth_ + 3 + (room_ ? std::min(widest, room_) : widest);
    rule = std::max(rule, label.size() + 1);
    out_text_.append(label).append(rule - label.size(), '-').push_back('\n');
    for (size_t c = 0; c < cells.size(); ++c) {
      AppendShown(out_text_, columns_[c].name, 0);
      AppendSpaces(out_text_, nameWidth_ - WidthOf(columns_[c].name));
      out_text_.append(" | ");
      AppendShown(out_text_, cells[c], room_);
      out_text_.push_back('\n');
    }
    if (out_text_.size() >= (1 << 16)) Flush(out_text_, out_);
  }

  void End(int64_t rows) override {
    out_text_.append(rows == 1 ? "(1 row)\n\n" : "(" + std::to_string(rows) + " rows)\n\n");
    Flush(out_text_, out_);
  }

 private:
  std::FILE* out_;
  size_t limit_;
  std::vector<Column> columns_;
  size_t nameWidth_ = 0;
  size_t room_ = 0;  // columns for a value; 0: no limit
  int64_t rows_ = 0;
  std::string out_text_;  // output not yet written
};

}  // namespace

std::unique_ptr<ResultPrinter> MakeExpandedPrinter(std::FILE* out, int width) {
  return std::make_unique<ExpandedPrinter>(out, width);
}

}  // namespace velkor::shell
