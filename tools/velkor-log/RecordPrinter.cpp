/*
 * Formats records and shape totals into a pending string that reaches the stream in one write once
 * it holds kFlushAt bytes, on Flush, or on destruction. Text records put fixed-width columns
 * before the statement; with wrap on, each statement line is folded to the width left over and
 * continuation lines are indented under the statement column. CSV and JSON records carry the full
 * file path and the offset and quote the statement after converting it to UTF-8. RecordHeader,
 * called before the records, writes the heading row for text and CSV.
 */
#include "RecordPrinter.h"

#include <algorithm>
#include <cinttypes>
#include <filesystem>

#include "util/TrsLayout.h"
#include "util/Win1251.h"

namespace velkor::logtool {

namespace {

// Widths of the text columns before the statement.
constexpr int kTimeWidth = 23;
// One blank after each of time, user, thread, flags and elapsed and two before the statement:
// 23+1+6+1+10+1+5+1+8+2 = 58, where a statement starts without a file column.
constexpr size_t kFixedColumns = kTimeWidth + 1 + 6 + 1 + 10 + 1 + 5 + 1 + 8 + 2;
// Floor on the wrap width, so a narrow width or a wide file column still leaves room for text.
constexpr int kMinWrapWidth = 20;
constexpr size_t kFlushAt = 64 * 1024;

void Append(std::string& s, const char* format, auto... values) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  // snprintf answers the full length even when it cuts, and a negative number on error; clamping
  // to 0..127 appends only what reached the 128-byte buffer.
  s.append(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }

// The statement's lines (CR LF, LF or CR between them) in UTF-8, every
// other control character a blank.
std::vector<std::string> Lines(std::string_view text) {
  // Starts with one empty line, so empty text gives one empty line; CR LF is one break, and a lone
  // CR or LF is one break each.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += IsControl(c) ? ' ' : c;
    }
  }
  // Splitting works on the Windows-1251 bytes, where CR and LF are single bytes; each line is
  // converted afterwards.
  for (std::string& l : lines) l = Win1251ToUtf8(l);
  return lines;
}

std::string OneLine(std::string_view text) {
  const std::vector<std::string> lines = Lines(text);
  std::string joined = lines[0];
  // Line breaks become single blanks.
  for (size_t i = 1; i < lines.size(); ++i) joined += " " + lines[i];
  return joined;
}

// UTF-8 continuation bytes have the form 10xxxxxx and never start a code point.
bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Byte offset of the first Columns code points of S (all of S if shorter).
size_t Columns(std::string_view s, size_t columns) {
  // Counts code points, not display width: each step passes one lead byte and its continuation
  // bytes, so for "aé b" and 2 the answer is 3, the é taking two bytes.
  size_t i = 0;
  for (size_t n = 0; i < s.size(); ++n) {
    if (n == columns) return i;
    for (++i; i < s.size() && IsContinuation(s[i]);) ++i;
  }
  return i;
}

void CsvField(std::string& out, std::string_view v) {
  // Quoted only when it holds a comma, quote, CR or LF; inside the quotes each quote is doubled.
  if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void JsonString(std::string& out, std::string_view v) {
  out += '"';
  for (char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(c)) {
          Append(out, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The name without folder or extension: a path ending in day1.trs shows as day1.
std::string FileColumn(const std::string& path) { return std::filesystem::path(path).stem().string(); }

}  // namespace

bool TimeText(double time, char separator, std::string& out) {
  DayAndTime t{};
  // On failure out keeps whatever it held.
  if (!trs::SplitLogTime(time, t)) return false;
  const CivilDate d = CivilDateOf(t.day);
  const int32_t s = t.msOfDay / 1000;
  out.clear();
  // s / 3600 is the hour and s / 60 % 60 the minute: msOfDay 45005500 prints 12:30:05.500.
  Append(out, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", d.year, d.month, d.day, separator, s / 3600, s / 60 % 60, s % 60,
         t.msOfDay % 1000);
  return true;
}

RecordPrinter::RecordPrinter(std::FILE* out, PrintOptions options) : out_(out), options_(options) {}

RecordPrinter::~RecordPrinter() { Flush(); }

void RecordPrinter::Flush() {
  std::fwrite(line_.data(), 1, line_.size(), out_);
  // Flushes the stream even when nothing is pending, so each batch of a follow shows at once.
  std::fflush(out_);
  line_.clear();
}

void RecordPrinter::RecordHeader() {
  switch (options_.format) {
    case OutputFormat::Text:
      // The FILE heading gets the same width and two blanks as each record's file column.
      if (options_.fileWidth > 0) Append(line_, "%-*s  ", options_.fileWidth, "FILE");
      Append(line_, "%-*s %6s %10s %5s %8s  STATEMENT\n", kTimeWidth, "TIME", "USER", "THREAD", "FLAGS", "ELAPSED");
      break;
    case OutputFormat::Csv: line_ += "file,offset,time,user,thread,flags,elapsed,statement\n"; break;
    // JSON lines have no heading.
    case OutputFormat::Json: break;
  }
}

void RecordPrinter::Print(const LogEntry& e) {
  switch (options_.format) {
    case OutputFormat::Text: TextRecord(e); break;
    case OutputFormat::Csv: CsvRecord(e); break;
    case OutputFormat::Json: JsonRecord(e); break;
  }
  // The stream gets records in chunks of at least kFlushAt bytes, not one by one.
  if (line_.size() >= kFlushAt) Flush();
}

void RecordPrinter::TextRecord(const LogEntry& e) {
  // Where the statement starts, used to indent continuation lines: 58, plus the file width and two
  // blanks when a file column is shown.
  size_t column = kFixedColumns;
  if (options_.fileWidth > 0) {
    Append(line_, "%-*s  ", options_.fileWidth, FileColumn(*e.file).c_str());
    column += static_cast<size_t>(options_.fileWidth) + 2;
  }
  std::string time;
  // A time that cannot be split shows as ? padded to the column.
  if (!TimeText(e.time, ' ', time)) time.assign(1, '?');
  Append(line_, "%-*s %6" PRId32 " %10" PRId64 " %5" PRId32 " %8" PRId32 "  ", kTimeWidth, time.c_str(), e.user,
         e.thread, e.flags, e.elapsed);
  if (options_.wrap) {
    const std::vector<std::string> lines = Lines(e.query);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) line_.append(column, ' ');
      WrappedStatement(lines[i], column);
    }
  } else {
    // Without wrap the statement may run past the width.
    line_ += OneLine(e.query);
    line_ += '\n';
  }
}

// One line of a statement, wrapped at a blank where one is near the width.
void RecordPrinter::WrappedStatement(const std::string& utf8, size_t column) {
  // Columns left for the statement, never fewer than kMinWrapWidth: width 120 with column 58
  // leaves 62 code points.
  const size_t width = static_cast<size_t>(std::max(options_.width - static_cast<int>(column), kMinWrapWidth));
  std::string_view rest(utf8);
  for (;;) {
    size_t cut = Columns(rest, width);
    size_t next = cut;
    if (cut < rest.size()) {
      // The byte at cut is included, so a blank right after a full line is used; the line then
      // ends at the last blank and that blank is dropped. With no blank, or only one at position
      // 0, the line is cut hard at width code points.
      const size_t blank = rest.substr(0, cut + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) {
        cut = blank;
        next = blank + 1;
      }
    }
    line_.append(rest.substr(0, cut));
    line_ += '\n';
    rest.remove_prefix(next);
    // The newline is written before this test, so an empty statement line still gives one line.
    if (rest.empty()) return;
    line_.append(column, ' ');
  }
}

void RecordPrinter::CsvRecord(const LogEntry& e) {
  std::string time;
  // CSV and JSON carry the full path, text only its stem.
  CsvField(line_, *e.file);
  Append(line_, ",%" PRIu64 ",", e.offset);
  // A time that cannot be split leaves the CSV field empty; JSON writes null.
  if (TimeText(e.time, ' ', time)) line_ += time;
  Append(line_, ",%" PRId32 ",%" PRId64 ",%" PRId32 ",%" PRId32 ",", e.user, e.thread, e.flags, e.elapsed);
  CsvField(line_, Win1251ToUtf8(e.query));
  line_ += '\n';
}

void RecordPrinter::JsonRecord(const LogEntry& e) {
  std::string time;
  line_ += "{\"file\":";
  JsonString(line_, *e.file);
  Append(line_, ",\"offset\":%" PRIu64 ",\"time\":", e.offset);
  if (TimeText(e.time, 'T', time)) {
    JsonString(line_, time);
  } else {
    line_ += "null";
  }
  Append(line_, ",\"user\":%" PRId32 ",\"thread\":%" PRId64 ",\"flags\":%" PRId32 ",\"elapsed\":%" PRId32, e.user,
         e.thread, e.flags, e.elapsed);
  line_ += ",\"statement\":";
  JsonString(line_, Win1251ToUtf8(e.query));
  line_ += "}\n";
}

void RecordPrinter::PrintTop(const std::vector<ShapeTotals>& top) {
  switch (options_.format) {
    case OutputFormat::Text: Append(line_, "%8s %11s %11s %9s  SHAPE\n", "COUNT", "TOTAL ms", "MEAN ms", "MAX ms"); break;
    case OutputFormat::Csv: line_ += "count,total_ms,mean_ms,max_ms,shape\n"; break;
    case OutputFormat::Json: break;
  }
  for (const ShapeTotals& t : top) {
    // Mean is shown with one decimal in every format.
    const double mean = static_cast<double>(t.total) / static_cast<double>(t.count);
    const std::string shape = Win1251ToUtf8(t.shape);
    switch (options_.format) {
      case OutputFormat::Text:
        Append(line_, "%8" PRId64 " %11" PRId64 " %11.1f %9" PRId32 "  ", t.count, t.total, mean, t.max);
        // OneLine converts the raw shape itself; CSV and JSON use the converted copy.
        line_ += OneLine(t.shape);
        line_ += '\n';
        break;
      case OutputFormat::Csv:
        Append(line_, "%" PRId64 ",%" PRId64 ",%.1f,%" PRId32 ",", t.count, t.total, mean, t.max);
        CsvField(line_, shape);
        line_ += '\n';
        break;
      case OutputFormat::Json:
        Append(line_, "{\"count\":%" PRId64 ",\"total_ms\":%" PRId64 ",\"mean_ms\":%.1f,\"max_ms\":%" PRId32 ",\"shape\":",
               t.count, t.total, mean, t.max);
        JsonString(line_, shape);
        line_ += "}\n";
        break;
    }
  }
}

}  // namespace velkor::logtool
