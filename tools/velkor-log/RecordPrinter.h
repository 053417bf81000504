// The reader's output: records and statement shapes as aligned text, as
// CSV (one header row, RFC 4180 quoting) or as JSON lines. Statements are
// Windows-1251 in the file and UTF-8 here.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "LogSource.h"
#include "StatementShapes.h"

namespace velkor::logtool {

enum class OutputFormat { Text, Csv, Json };

struct PrintOptions {
  OutputFormat format = OutputFormat::Text;
  // Text: the statement keeps its line breaks and long lines wrap at Width
  // columns, under the statement column; otherwise it is one line.
  bool wrap = false;
  int width = 120;
  // Text: a first column with the file's name, this wide (0: none).
  int fileWidth = 0;
};

// "YYYY-MM-DD HH:MM:SS.mmm" (Separator between date and time) of
// time-stamp milliseconds; false for a value that is no valid time.
bool TimeText(double time, char separator, std::string& out);

class RecordPrinter {
 public:
  RecordPrinter(std::FILE* out, PrintOptions options);
  ~RecordPrinter();

  void RecordHeader();
  void Print(const LogEntry& e);
  void PrintTop(const std::vector<ShapeTotals>& top);
  // Hands what was printed to the output (after every batch when following).
  void Flush();

 private:
  void TextRecord(const LogEntry& e);
  void CsvRecord(const LogEntry& e);
  void JsonRecord(const LogEntry& e);
  void WrappedStatement(const std::string& utf8, size_t column);

  std::FILE* out_;
  PrintOptions options_;
  std::string line_;  // pending output
};

}  // namespace velkor::logtool
