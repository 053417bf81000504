/*
 * Parses the reader's command line into LogOptions. Each entry in kOptions pairs an option name
 * with how it takes a value and a lambda that stores the value. ParseOptions walks the arguments,
 * splits inputs from options, and fetches each value inline after '=' or from the next argument.
 * It then applies whole-line checks and defaults. Number, Positive and NumberList turn malformed
 * numbers into ToolError messages that name the option.
 */
#include "LogOptions.h"

#include <charconv>
#include <cstdlib>
#include <functional>

#include "ToolError.h"
#include "util/Win1251.h"

namespace velkor::logtool {

const char* const kUsage = R"(usage: velkor-log [options] FILE|FOLDER|PATTERN...

Reads statement log day files (.trs) and prints their records in time order.
A folder stands for its .trs files; a quoted pattern (log-2024-*.trs) for
the files it matches.

  --format text|csv|json  aligned text (default), CSV or JSON lines
  --wrap[=WIDTH]          text: keep the statement's line breaks and wrap
                          long lines at WIDTH columns ($COLUMNS or 120)
  --flags LIST            only these flags (1 executed, 2 opened, -1 error)
  --user LIST             only these user IDs
  --thread LIST           only these thread IDs
  --from TIME             only records at or after TIME
  --to TIME               only records before TIME
                          TIME: YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS[.mmm]], or
                          HH:MM[:SS[.mmm]] for that time of every day
  --min-elapsed MS        only records that took at least MS milliseconds
  --grep TEXT             only statements containing TEXT (any case)
  --regex EXPR            only statements an ECMAScript expression matches
  --top N                 rank statement shapes (values taken out) by total
                          elapsed time: count, total, mean and maximum;
                          statements only (flags 1 and 2) unless --flags
  --follow                keep printing records as they are appended, also
                          to the next day's file
  --interval MS           how often --follow looks (default 250)
  --limit N               stop after N records
  -h, --help              this text

A damaged or cut-short file ends with a message naming the file and the
byte where the damage lies; the exit status is then 1 (2 for a wrong
command line).
)";

namespace {

template <class T>
T Number(const std::string& option, const std::string& text) {
  T v{};
  const char* end = text.data() + text.size();
  // from_chars must use the whole text, so signs such as '+', spaces, an empty text or a value out
  // of range all fail. For unsigned types "-1" fails too.
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) throw ToolError(option + ": not a number: " + text);
  return v;
}

template <class T>
T Positive(const std::string& option, const std::string& text) {
  const T v = Number<T>(option, text);
  // Rejects only zero; every caller uses an unsigned type, where zero is the one value below 1.
  if (v == 0) throw ToolError(option + ": must be at least 1");
  return v;
}

template <class T>
std::vector<T> NumberList(const std::string& option, const std::string& text) {
  std::vector<T> list;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // At the last item comma is npos and substr clamps to the rest. An empty item, as in "1,,2" or
    // a trailing comma, fails in Number.
    list.push_back(Number<T>(option, text.substr(start, comma - start)));
    if (comma == std::string::npos) return list;
    start = comma + 1;
  }
}

OutputFormat FormatNamed(const std::string& name) {
  if (name == "text") return OutputFormat::Text;
  if (name == "csv") return OutputFormat::Csv;
  if (name == "json") return OutputFormat::Json;
  throw ToolError("--format: one of text, csv, json, not " + name);
}

int DefaultWidth() {
  const char* columns = std::getenv("COLUMNS");
  const int width = columns ? std::atoi(columns) : 0;
  // A missing, non-numeric or non-positive COLUMNS falls back to 120.
  return width > 0 ? width : 120;
}

struct Option {
  const char* name;
  // kNone rejects "=value", kRequired takes "=value" or the next argument, and kOptional accepts
  // only "=value".
  enum { kNone, kRequired, kOptional } value;
  std::function<void(LogOptions&, const std::string& option, const std::string& value)> apply;
};

const Option kOptions[] = {
    {"--format", Option::kRequired, [](LogOptions& o, auto&, auto& v) { o.print.format = FormatNamed(v); }},
    {"--wrap", Option::kOptional,
     [](LogOptions& o, auto& n, auto& v) {
       o.print.wrap = true;
       // Without a value the width set from DefaultWidth before parsing stays.
       if (!v.empty()) o.print.width = Number<int>(n, v);
     }},
    {"--flags", Option::kRequired, [](LogOptions& o, auto& n, auto& v) { o.filter.flags = NumberList<int32_t>(n, v); }},
    {"--user", Option::kRequired, [](LogOptions& o, auto& n, auto& v) { o.filter.users = NumberList<int32_t>(n, v); }},
    {"--thread", Option::kRequired,
     [](LogOptions& o, auto& n, auto& v) { o.filter.threads = NumberList<int64_t>(n, v); }},
    {"--from", Option::kRequired, [](LogOptions& o, auto&, auto& v) { o.filter.from = ParseTimeBound(v, false); }},
    {"--to", Option::kRequired, [](LogOptions& o, auto&, auto& v) { o.filter.to = ParseTimeBound(v, true); }},
    {"--min-elapsed", Option::kRequired,
     [](LogOptions& o, auto& n, auto& v) { o.filter.minElapsed = Number<int32_t>(n, v); }},
    {"--grep", Option::kRequired,
     [](LogOptions& o, auto&, auto& v) {
       o.filter.grep = Utf8ToWin1251(v);
       // The search text is held as uppercase Win1251 bytes, converted once here instead of for
       // every record.
       for (char& c : o.filter.grep) c = static_cast<char>(UpperWin1251(static_cast<uint8_t>(c)));
     }},
    {"--regex", Option::kRequired,
     [](LogOptions& o, auto& n, auto& v) {
       try {
         // Compiling here lets a bad expression fail as a command-line error naming the option.
         o.filter.regex.emplace(v, std::regex::ECMAScript);
       } catch (const std::regex_error& e) {
         throw ToolError(n + ": " + e.what());
       }
     }},
    {"--top", Option::kRequired, [](LogOptions& o, auto& n, auto& v) { o.top = Positive<size_t>(n, v); }},
    {"--follow", Option::kNone, [](LogOptions& o, auto&, auto&) { o.follow = true; }},
    {"--interval", Option::kRequired,
     [](LogOptions& o, auto& n, auto& v) { o.interval = std::chrono::milliseconds(Positive<uint32_t>(n, v)); }},
    {"--limit", Option::kRequired, [](LogOptions& o, auto& n, auto& v) { o.limit = Number<uint64_t>(n, v); }},
    {"--help", Option::kNone, [](LogOptions& o, auto&, auto&) { o.help = true; }},
    {"-h", Option::kNone, [](LogOptions& o, auto&, auto&) { o.help = true; }},
};

const Option& OptionNamed(const std::string& name) {
  for (const Option& o : kOptions) {
    // Names must match exactly; abbreviations are unknown options.
    if (name == o.name) return o;
  }
  throw ToolError("unknown option " + name);
}

}  // namespace

LogOptions ParseOptions(const std::vector<std::string>& args) {
  LogOptions o;
  o.print.width = DefaultWidth();
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Arguments after "--", a lone "-", names without a leading dash, and ones like "-5" that look
    // like negative numbers all count as inputs.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const Option& option = OptionNamed(name);
    std::string value;
    if (eq != std::string::npos) {
      if (option.value == Option::kNone) throw ToolError(name + " takes no value");
      value = arg.substr(eq + 1);
    } else if (option.value == Option::kRequired) {
      if (i + 1 == args.size()) throw ToolError(name + " needs a value");
      value = args[++i];
    }
    option.apply(o, name, value);
  }
  // Help skips the later checks, so "-h" alone is accepted without inputs.
  if (o.help) return o;
  if (o.inputs.empty()) throw ToolError("no log file named");
  if (o.follow && o.top > 0) throw ToolError("--top and --follow do not go together");
  // --top ranks statements only, by defaulting flags to executed and opened.
  if (o.top > 0 && o.filter.flags.empty()) o.filter.flags = {1, 2};
  return o;
}

}  // namespace velkor::logtool
