/*
 * Picks the printer maker for the chosen output form. Only the aligned forms, table and expanded,
 * are given the line width.
 */
#include "ResultPrinter.h"

namespace velkor::shell {

// One maker per form, each in the printer's own file.
std::unique_ptr<ResultPrinter> MakeTablePrinter(std::FILE* out, int width);
std::unique_ptr<ResultPrinter> MakeExpandedPrinter(std::FILE* out, int width);
std::unique_ptr<ResultPrinter> MakeCsvPrinter(std::FILE* out);
std::unique_ptr<ResultPrinter> MakeJsonPrinter(std::FILE* out);

std::unique_ptr<ResultPrinter> MakePrinter(Format format, std::FILE* out, int width) {
  switch (format) {
    case Format::Expanded: return MakeExpandedPrinter(out, width);
    case Format::Csv: return MakeCsvPrinter(out);
    case Format::Json: return MakeJsonPrinter(out);
    case Format::Table: break;
  }
  // Format::Table breaks out of the switch, so it and any value outside the enumerators get the
  // table printer.
  return MakeTablePrinter(out, width);
}

}  // namespace velkor::shell
