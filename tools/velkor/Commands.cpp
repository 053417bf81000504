/*
 * Dispatches backslash command lines. SplitWords breaks a line into words. RunCommand looks the
 * first word up in kCommands, checks the count of the remaining words against that row's bounds,
 * and calls its handler, which reads and changes the ShellState. Help walks the same table to
 * print usage, so a new command needs only a row. Every error surfaces as an exception from Fail.
 */
#include "Commands.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "CommandKit.h"
#include "ModuleCommands.h"

namespace velkor::shell {

namespace {

// minArgs and maxArgs bound the words after the name. An empty help hides the row from \help, as
// for the aliases \? and \quit.
struct CommandInfo {
  std::string_view name;
  std::string_view args;
  std::string_view help;
  size_t minArgs;
  size_t maxArgs;
  void (*run)(ShellState&, const Words&);
};

void Timing(ShellState& state, const Words& args) {
  state.settings.timing = Switch(args, state.settings.timing, "\\timing");
  Say(state, state.settings.timing ? "timing is on" : "timing is off");
}

void Expanded(ShellState& state, const Words& args) {
  // Expanded counts as on only when the format is Expanded, so switching it off always sets Table,
  // whatever format was set before.
  const bool on = Switch(args, state.settings.format == Format::Expanded, "\\x");
  state.settings.format = on ? Format::Expanded : Format::Table;
  Say(state, on ? "expanded display is on" : "expanded display is off");
}

void Quit(ShellState& state, const Words&) { state.quit = true; }

void Help(ShellState& state, const Words&);

// RunCommand takes the first row whose name matches exactly. SIZE_MAX lets \connect take any
// number of words.
constexpr CommandInfo kCommands[] = {
    {"d", "", "list the tables", 0, 0, ListTables},
    {"di", "", "list the indexes", 0, 0, ListIndexes},
    {"exists", "NAME [KIND]", "whether an object exists (KIND: table, index, column as T.C, procedure, sequence)", 1, 2,
     Exists},
    {"drop", "NAME [KIND]", "drop a table, an index or a column (T.C)", 1, 2, Drop},
    {"type", "CODE [SIZE]", "the column type of a value type code (2 integer, 10 text, 16 date-time...)", 1, 2, FieldType},
    {"gen", "NAME", "create a key generator", 1, 1, Generator},
    {"key", "NAME [DELTA]", "draw a key (DELTA 1 the next, 0 the current)", 1, 2, Key},
    {"setgen", "NAME VALUE", "set a generator: the next key is VALUE + 1", 2, 2, SetGenerator},
    {"pool", "", "the connection pool report", 0, 0, Pool},
    {"status", "", "the module's status text and live counters", 0, 0, Status},
    {"log", "on|off", "show each logged statement as it happens", 0, 1, Log},
    {"clearlog", "", "delete the statement log file", 0, 0, ClearLog},
    {"connect", "[KEY=VALUE...|FILE]", "a new database (no words: the embedded default)", 0, SIZE_MAX, Connect},
    {"timing", "[on|off]", "show the time each statement takes", 0, 1, Timing},
    {"x", "[on|off]", "one column per line", 0, 1, Expanded},
    {"help", "", "this list (also \\?)", 0, 0, Help},
    {"?", "", "", 0, 0, Help},
    {"q", "", "quit (also \\quit, Ctrl-D)", 0, 0, Quit},
    {"quit", "", "", 0, 0, Quit},
};

void Help(ShellState& state, const Words&) {
  std::string text =
      "Statements end with ; at the end of a line. NULL shows as \xE2\x88\x85. Ctrl-C stops a long result.\n";
  for (const CommandInfo& c : kCommands) {
    if (c.help.empty()) continue;
    std::string usage = "\\" + std::string(c.name) + (c.args.empty() ? "" : " " + std::string(c.args));
    // Pads to 30 columns, always leaving at least one blank: "\d" (2 bytes) grows to 30, while a
    // 40-byte usage gets one blank and becomes 41.
    usage.resize(std::max<size_t>(usage.size() + 1, 30), ' ');
    text.append("  ").append(usage).append(c.help).push_back('\n');
  }
  // Drops the last line break, since Say adds its own.
  text.pop_back();
  Say(state, text);
}

}  // namespace

bool IsCommand(std::string_view line) {
  // Skips leading blanks and tabs, so "  \q" counts, while an empty or all-blank line does not.
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '\\';
}

std::vector<std::string> SplitWords(std::string_view line) {
  Words words;
  for (size_t at = 0; at < line.size();) {
    if (std::isspace(static_cast<unsigned char>(line[at]))) {
      ++at;
      continue;
    }
    std::string word;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) {
      const char c = line[at++];
      // A quote opens a run that ends at the same quote character and may sit mid-word, so a'b c'd
      // gives the single word "ab cd".
      if (c != '\'' && c != '"') {
        word.push_back(c);
        continue;
      }
      const size_t close = line.find(c, at);
      if (close == std::string_view::npos) Fail("unclosed quote in: " + std::string(line));
      word.append(line.substr(at, close - at));
      at = close + 1;
    }
    words.push_back(std::move(word));
  }
  return words;
}

void RunCommand(ShellState& state, std::string_view line) {
  // Splits everything after the first backslash: "\x on" gives the name x with the argument list
  // {on}.
  Words words = SplitWords(line.substr(line.find('\\') + 1));
  if (words.empty()) Fail("a backslash needs a command: \\help lists them");
  const std::string name = words.front();
  words.erase(words.begin());
  for (const CommandInfo& c : kCommands) {
    if (c.name != name) continue;
    // Counts only the arguments: \setgen with one word fails with its usage line.
    if (words.size() < c.minArgs || words.size() > c.maxArgs) {
      Fail("usage: \\" + name + (c.args.empty() ? "" : " " + std::string(c.args)));
    }
    c.run(state, words);
    return;
  }
  Fail("unknown command \\" + name + ": \\help lists them");
}

}  // namespace velkor::shell
