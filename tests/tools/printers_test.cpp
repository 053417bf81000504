// The four forms of a result: aligned table, expanded rows, CSV, JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ResultPrinter.h"

namespace velkor::shell {
namespace {

// id integer, name text (Windows-1251), amount numeric (text), at date-time.
const std::vector<Column> kColumns = {{"id", 2}, {"name", 10}, {"amount", 10}, {"note", 17}};

// Null sets the flag and carries no text, while Text clears it, so an empty Text and a Null stay
// distinct; the CSV and JSON tests depend on that.
Cell Null() { return {true, {}}; }
Cell Text(std::string text) { return {false, std::move(text)}; }

const std::vector<std::vector<Cell>> kRows = {
    {Text("1"), Text("\xC8\xE2\xE0\xED"), Text("12,50"), Text("a, \"b\"\r\nc")},  // Иван
    {Text("22"), Null(), Text("-3"), Text("")},
};

// Runs one printer into an in-memory stream in the order the printers expect: Begin with the
// columns, Row for each row, then End with the row count. The stream is closed before its buffer
// is copied into a string and freed.
std::string Print(Format format, int width, const std::vector<Column>& columns = kColumns,
                  const std::vector<std::vector<Cell>>& rows = kRows) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  auto printer = MakePrinter(format, out, width);
  printer->Begin(columns);
  for (const auto& row : rows) printer->Row(row);
  printer->End(static_cast<int64_t>(rows.size()));
  // open_memstream only guarantees that data and size are up to date after fflush or fclose, so
  // the stream must be closed before they are read.
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(PrintersTest, TableAlignsNumbersRightAndShowsNullAndLineBreaks) {
  EXPECT_EQ(Print(Format::Table, 0),
            " id | name | amount |   note\n"
            "----+------+--------+----------\n"
            "  1 | Иван |  12,50 | a, \"b\"↵c\n"
            " 22 | ∅    |     -3 | \n"
            "(2 rows)\n\n");
}

// At width 20 the text column is cut to fit and ends with an ellipsis: the data line is six
// characters for the id and separator, then twelve x's and the ellipsis, which is 19 columns.
TEST(PrintersTest, TableGivesWayToTheWidthLimitWithAnEllipsis) {
  const std::vector<Column> columns = {{"id", 2}, {"text", 17}};
  const std::vector<std::vector<Cell>> rows = {{Text("7"), Text(std::string(50, 'x'))}};
  EXPECT_EQ(Print(Format::Table, 20, columns, rows),
            " id |     text\n"
            "----+---------------\n"
            "  7 | xxxxxxxxxxxx…\n"
            "(1 row)\n\n");
}

TEST(PrintersTest, ALaterWiderValueWidensItsColumnInsteadOfBeingCut) {
  const std::vector<Column> columns = {{"n", 4}};
  // The long run of one-digit rows makes the first lines print narrow, which starts_with checks.
  // ends_with then checks that the later seven-digit value is printed in full, so its column
  // widens rather than cutting it.
  std::vector<std::vector<Cell>> rows(1000, {Text("1")});  // the rows the layout waits for
  rows.push_back({Text("1234567")});
  const std::string text = Print(Format::Table, 80, columns, rows);
  EXPECT_TRUE(text.starts_with(" n\n---\n 1\n 1\n")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\n 1\n 1234567\n(1001 rows)\n\n")) << text.substr(text.size() - 40);
}

TEST(PrintersTest, ExpandedShowsOneColumnPerLine) {
  EXPECT_EQ(Print(Format::Expanded, 0),
            "-[ RECORD 1 ]----\n"
            "id     | 1\n"
            "name   | Иван\n"
            "amount | 12,50\n"
            "note   | a, \"b\"↵c\n"
            "-[ RECORD 2 ]-\n"
            "id     | 22\n"
            "name   | ∅\n"
            "amount | -3\n"
            "note   | \n"
            "(2 rows)\n\n");
}

// The comma in the amount, and the quotes and line break in the note, force quoting, with inner
// quotes doubled and CRLF kept. The Null in row two prints as nothing, while the empty text prints
// as two quotes.
TEST(PrintersTest, CsvQuotesWhatNeedsItAndKeepsNullApartFromEmptyText) {
  EXPECT_EQ(Print(Format::Csv, 80),
            "id,name,amount,note\n"
            "1,Иван,\"12,50\",\"a, \"\"b\"\"\r\nc\"\n"
            "22,,-3,\"\"\n");
}

TEST(PrintersTest, JsonKeepsNumbersBareAndEscapesText) {
  const std::vector<Column> columns = {{"n", 4}, {"f", 6}, {"b", 1}, {"t", 10}};
  const std::vector<std::vector<Cell>> rows = {
      {Text("-5"), Text("0.25"), Text("true"), Text("\xC4\xE0 \"q\"\\\t")},  // Да
      {Null(), Text("NaN"), Text("false"), Null()},
  };
  EXPECT_EQ(Print(Format::Json, 0, columns, rows),
            "[\n"
            "{\"n\":-5,\"f\":0.25,\"b\":true,\"t\":\"Да \\\"q\\\"\\\\\\u0009\"},\n"
            "{\"n\":null,\"f\":\"NaN\",\"b\":false,\"t\":null}\n"
            "]\n");
  // With no rows the output is an empty array on a single line.
  EXPECT_EQ(Print(Format::Json, 0, columns, {}), "[]\n");
}

}  // namespace
}  // namespace velkor::shell
