// JSON for scripts: one array per result set, one object per row keyed by
// column name. Integers, finite floats and booleans are bare JSON values,
// NULL is null, everything else (dates, decimals, blobs) a string.
#include <cstdio>

#include "Cp1251.h"
#include "CellText.h"
#include "ResultPrinter.h"

namespace velkor::shell {

namespace {

constexpr int32_t kBooleanType = 1;

class JsonPrinter : public ResultPrinter {
 public:
  explicit JsonPrinter(std::FILE* out) : out_(out) {}

  void Begin(const std::vector<Column>& columns) override {
    columns_ = columns;
    text_.push_back('[');
  }

  void Row(const std::vector<Cell>& cells) override {
    text_.append(rows_++ ? ",\n{" : "\n{");
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c) text_.push_back(',');
      AppendString(columns_[c].name);
      text_.push_back(':');
      const Cell& cell = cells[c];
      if (cell.null) {
        text_.append("null");
      } else if (Bare(columns_[c].type, cell.text)) {
        text_.append(cell.text);
      } else {
        AppendString(cell.text);
      }
    }
    text_.push_back('}');
    if (text_.size() >= (1 << 16)) Flush(text_, out_);
  }

  void End(int64_t rows) override {
    text_.append(rows ? "\n]\n" : "]\n");
    Flush(text_, out_);
  }

 private:
  static bool Bare(int32_t type, const std::string& text) {
    return type == kBooleanType || (IsNumberType(type) && LooksNumeric(text) && text != "NaN");
  }

  void AppendString(std::string_view text) {
    text_.push_back('"');
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        text_.push_back('\\');
        text_.push_back(c);
      } else if (b < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", b);
        text_.append(escape);
      } else if (b < 0x80) {
        text_.push_back(c);
      } else {
        text_.append(Cp1251::Get().Utf8Of(b));
      }
    }
    text_.push_back('"');
  }

  std::FILE* out_;
  std::vector<Column> columns_;
  int64_t rows_ = 0;
  std::string text_;  // output not yet written
};

}  // namespace

std::unique_ptr<ResultPrinter> MakeJsonPrinter(std::FILE* out) { return std::make_unique<JsonPrinter>(out); }

}  // namespace velkor::shell
