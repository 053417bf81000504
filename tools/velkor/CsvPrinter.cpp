// CSV for scripts: a header line of column names, then one line per row.
// A field is quoted when it holds a comma, a quote or a line break, or when
// it is empty text, so that NULL (an empty unquoted field) stays distinct.
#include "Cp1251.h"
#include "CellText.h"
#include "ResultPrinter.h"

namespace velkor::shell {

namespace {

class CsvPrinter : public ResultPrinter {
 public:
  explicit CsvPrinter(std::FILE* out) : out_(out) {}

  void Begin(const std::vector<Column>& columns) override {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c) text_.push_back(',');
      AppendField(columns[c].name);
    }
    text_.push_back('\n');
  }

  void Row(const std::vector<Cell>& cells) override {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c) text_.push_back(',');
      if (!cells[c].null) AppendField(cells[c].text);
    }
    text_.push_back('\n');
    if (text_.size() >= (1 << 16)) Flush(text_, out_);
  }

  void End(int64_t) override { Flush(text_, out_); }

 private:
  void AppendField(std::string_view text) {
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string_view::npos) {
      Cp1251::Get().AppendUtf8(text_, text);
      return;
    }
    text_.push_back('"');
    for (size_t at = 0;;) {
      const size_t quote = text.find('"', at);
      Cp1251::Get().AppendUtf8(text_, text.substr(at, quote - at));
      if (quote == std::string_view::npos) break;
      text_.append("\"\"");
      at = quote + 1;
    }
    text_.push_back('"');
  }

  std::FILE* out_;
  std::string text_;  // output not yet written
};

}  // namespace

std::unique_ptr<ResultPrinter> MakeCsvPrinter(std::FILE* out) { return std::make_unique<CsvPrinter>(out); }

}  // namespace velkor::shell
