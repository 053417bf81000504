// Where a result set goes, in the form the user chose: an aligned table,
// one column per line (expanded), CSV or JSON. Texts arrive as Windows-1251
// and leave as UTF-8. A printer writes to its stream as it goes; End
// completes the output (also after printing stopped early).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ResultReader.h"

namespace velkor::shell {

enum class Format { Table, Expanded, Csv, Json };

class ResultPrinter {
 public:
  virtual ~ResultPrinter() = default;
  virtual void Begin(const std::vector<Column>& columns) = 0;
  virtual void Row(const std::vector<Cell>& cells) = 0;
  virtual void End(int64_t rows) = 0;
};

// width: the columns a line may take, 0 for no limit (aligned forms only).
std::unique_ptr<ResultPrinter> MakePrinter(Format format, std::FILE* out, int width);

}  // namespace velkor::shell
