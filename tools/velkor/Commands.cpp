#include "Commands.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "Cp1251.h"
#include "ParamText.h"
#include "Terminal.h"
#include "Values.h"

namespace velkor::shell {

namespace {

using Words = std::vector<std::string>;

struct CommandInfo {
  std::string_view name;
  std::string_view args;
  std::string_view help;
  size_t minArgs;
  size_t maxArgs;
  void (*run)(ShellState&, const Words&);
};

// Object kinds of the catalogue operations.
struct KindInfo {
  std::string_view name;
  int32_t code;
};
constexpr KindInfo kKinds[] = {{"table", 0}, {"index", 1}, {"column", 2}, {"procedure", 3}, {"sequence", 4}};

void Say(ShellState& state, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), state.out);
  std::fputc('\n', state.out);
  std::fflush(state.out);
}

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

int32_t Number(const std::string& word, std::string_view what) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) Fail(std::string(what) + " must be a number, not " + word);
  return value;
}

// A kind by name (or a prefix of one) or by its code; table when absent.
const KindInfo& Kind(const Words& args, size_t at) {
  if (args.size() <= at) return kKinds[0];
  const std::string& word = args[at];
  for (const KindInfo& k : kKinds) {
    if (word == std::to_string(k.code) || (!word.empty() && k.name.substr(0, word.size()) == word)) return k;
  }
  Fail("unknown kind " + word + " (table, index, column, procedure, sequence or 0 to 4)");
}

std::string Name1251(const std::string& utf8) { return Cp1251::Get().FromUtf8(utf8); }
std::string Utf8(const std::string& text1251) { return Cp1251::Get().ToUtf8(text1251); }

bool Switch(const Words& args, bool current, std::string_view what) {
  if (args.empty()) return !current;
  if (args[0] == "on") return true;
  if (args[0] == "off") return false;
  Fail(std::string(what) + " takes on or off");
}

ISqlDatabase& Db(ShellState& state) { return state.database->Session(); }

// ---- the module's operations ----

void ListObjects(ShellState& state, int32_t kind, std::string_view heading) {
  ComPtr<IVariant> list;
  if (Db(state).GetObjectList(kind, list.Put()) != S_OK || !list) {
    Fail("this database lists no " + std::string(heading) + "s");
  }
  const std::string text = TextOf(*list);
  auto printer = MakePrinter(state.settings.format, state.out, terminal::Width(state.out));
  printer->Begin({{std::string(heading), 10}});
  std::vector<Cell> row(1);
  int64_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    row[0].text = text.substr(at, comma - at);
    printer->Row(row);
    ++count;
    at = comma + 1;
  }
  printer->End(count);
  std::fflush(state.out);
}

void Tables(ShellState& state, const Words&) { ListObjects(state, 0, "table"); }
void Indexes(ShellState& state, const Words&) { ListObjects(state, 1, "index"); }

void Exists(ShellState& state, const Words& args) {
  const KindInfo& kind = Kind(args, 1);
  int32_t exists = 0;
  if (Db(state).ObjectExists(kind.code, Name1251(args[0]).c_str(), 0, &exists) != S_OK) {
    Fail("cannot tell whether " + std::string(kind.name) + " " + args[0] + " exists");
  }
  Say(state, std::string(kind.name) + " " + args[0] + (exists ? " exists" : " does not exist"));
}

void Drop(ShellState& state, const Words& args) {
  const KindInfo& kind = Kind(args, 1);
  if (Db(state).DropObject(kind.code, Name1251(args[0]).c_str(), 0, 0) != S_OK) {
    Fail("cannot drop " + std::string(kind.name) + " " + args[0]);
  }
  Say(state, "dropped " + std::string(kind.name) + " " + args[0]);
}

void Type(ShellState& state, const Words& args) {
  const int32_t code = Number(args[0], "CODE");
  const int32_t size = args.size() > 1 ? Number(args[1], "SIZE") : 0;
  ComPtr<IVariant> text;
  if (Db(state).GetFieldTypeSQL(code, size, text.Put()) != S_OK || !text) Fail("no column type for code " + args[0]);
  Say(state, Utf8(TextOf(*text)));
}

void Generator(ShellState& state, const Words& args) {
  int32_t created = 0;
  const HRESULT status = Db(state).CreateGenerator(Name1251(args[0]).c_str(), 0, &created);
  if (status == S_FALSE) Fail("this database kind makes no generators");
  if (status != S_OK) Fail("cannot create generator " + args[0]);
  Say(state, "generator " + args[0] + (created ? " created" : " exists already"));
}

void Key(ShellState& state, const Words& args) {
  const int32_t delta = args.size() > 1 ? Number(args[1], "DELTA") : 1;
  ComPtr<IVariant> key;
  int64_t value = 0;
  if (Db(state).GenerateKey(Name1251(args[0]).c_str(), 0, delta, key.Put()) != S_OK || !key ||
      key->GetInt64(&value) != S_OK) {
    Fail("cannot draw a key of generator " + args[0]);
  }
  Say(state, std::to_string(value));
}

void SetGenerator(ShellState& state, const Words& args) {
  const int32_t value = Number(args[1], "VALUE");
  ComPtr<IVariant> number = IntegerValue(state.module.Set(), value);
  if (Db(state).SetGeneratorValue(Name1251(args[0]).c_str(), 0, number.Get()) != S_OK) {
    Fail("cannot set generator " + args[0]);
  }
  Say(state, "generator " + args[0] + " set to " + args[1]);
}

void Pool(ShellState& state, const Words&) {
  ComPtr<IVariant> report;
  if (state.database->Factory().GetConnectionInfo(report.Put()) != S_OK || !report) Fail("no pool report");
  std::string text = Utf8(TextOf(*report));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  Say(state, text);
}

void Status(ShellState& state, const Words&) {
  ISqlDatabaseSet& set = state.module.Set();
  ComPtr<IVariant> status;
  int32_t connections = 0, sessions = 0, queries = 0;
  if (set.GetStatusText(0, 0, status.Put()) != S_OK || !status ||
      set.GetCounters(&connections, &sessions, &queries) != S_OK) {
    Fail("the module gives no status");
  }
  Say(state, Utf8(TextOf(*status)));
  Say(state, "connections " + std::to_string(connections) + ", sessions " + std::to_string(sessions) +
                 ", queries " + std::to_string(queries));
  Say(state, "module " + state.module.Path());
  Say(state, "factory " + state.database->Identifier());
  std::string params = Utf8(Masked(state.database->ParamText()));
  params.pop_back();
  Say(state, params);
  Say(state, std::string("log window ") + (state.logOn ? "on" : "off") + ", " +
                 std::to_string(state.log.Received()) + " statements shown");
}

void Log(ShellState& state, const Words& args) {
  const bool on = Switch(args, state.logOn, "\\log");
  if (!SetLogWindow(state.module.Set(), on ? state.log.Handle() : 0)) Fail("the module takes no log window");
  state.logOn = on;
  Say(state, on ? "logged statements are shown" : "logged statements are not shown");
}

void ClearLog(ShellState& state, const Words&) {
  ComPtr<ISqlDatabase3> session = state.database->Session3();
  if (!session || session->ClearSQLLog() != S_OK) Fail("cannot clear the statement log");
  Say(state, "statement log cleared");
}

void Connect(ShellState& state, const Words& args) {
  auto next = std::make_unique<Database>(state.module.Set(), ConnectParamText(args));
  state.database = std::move(next);
  Say(state, "connected, factory " + state.database->Identifier());
}

// ---- the shell's own ----

void Timing(ShellState& state, const Words& args) {
  state.settings.timing = Switch(args, state.settings.timing, "\\timing");
  Say(state, state.settings.timing ? "timing is on" : "timing is off");
}

void Expanded(ShellState& state, const Words& args) {
  const bool on = Switch(args, state.settings.format == Format::Expanded, "\\x");
  state.settings.format = on ? Format::Expanded : Format::Table;
  Say(state, on ? "expanded display is on" : "expanded display is off");
}

void Quit(ShellState& state, const Words&) { state.quit = true; }

void Help(ShellState& state, const Words&);

constexpr CommandInfo kCommands[] = {
    {"d", "", "list the tables", 0, 0, Tables},
    {"di", "", "list the indexes", 0, 0, Indexes},
    {"exists", "NAME [KIND]", "whether an object exists (KIND: table, index, column as T.C, procedure, sequence)", 1, 2,
     Exists},
    {"drop", "NAME [KIND]", "drop a table, an index or a column (T.C)", 1, 2, Drop},
    {"type", "CODE [SIZE]", "the column type of a value type code (2 integer, 10 text, 16 date-time...)", 1, 2, Type},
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
    usage.resize(std::max<size_t>(usage.size() + 1, 30), ' ');
    text.append("  ").append(usage).append(c.help).push_back('\n');
  }
  text.pop_back();
  Say(state, text);
}

}  // namespace

bool IsCommand(std::string_view line) {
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
  Words words = SplitWords(line.substr(line.find('\\') + 1));
  if (words.empty()) Fail("a backslash needs a command: \\help lists them");
  const std::string name = words.front();
  words.erase(words.begin());
  for (const CommandInfo& c : kCommands) {
    if (c.name != name) continue;
    if (words.size() < c.minArgs || words.size() > c.maxArgs) {
      Fail("usage: \\" + name + (c.args.empty() ? "" : " " + std::string(c.args)));
    }
    c.run(state, words);
    return;
  }
  Fail("unknown command \\" + name + ": \\help lists them");
}

}  // namespace velkor::shell
