/*
 * Implements the backslash commands that call the module's own operations through the current
 * database's session or factory, or through the module's set. Each command takes its words from
 * args, turns typed names from UTF-8 into Windows-1251 before the call, and turns text coming back
 * into UTF-8. A call that does not answer S_OK becomes Fail with a message naming the object.
 * Results are reported through Say, except the object lists, which go through a result printer in
 * the chosen format.
 */
#include "ModuleCommands.h"

#include <algorithm>
#include <memory>

#include "Cp1251.h"
#include "ParamText.h"
#include "Terminal.h"
#include "Values.h"

namespace velkor::shell {

namespace {

// Object kinds of the catalogue operations.
struct KindInfo {
  std::string_view name;
  int32_t code;
};
// The codes are the kind numbers passed to ObjectExists and DropObject; table order decides which
// kind a shared prefix picks.
constexpr KindInfo kKinds[] = {{"table", 0}, {"index", 1}, {"column", 2}, {"procedure", 3}, {"sequence", 4}};

// A kind by name (or a prefix of one) or by its code; table when absent.
const KindInfo& Kind(const Words& args, size_t at) {
  if (args.size() <= at) return kKinds[0];
  const std::string& word = args[at];
  for (const KindInfo& k : kKinds) {
    // A word matches by exact code or as a prefix of the name, and the first match in kKinds wins:
    // "i" gives index, "p" procedure, "4" sequence. An empty word matches neither test, so it
    // fails.
    if (word == std::to_string(k.code) || (!word.empty() && k.name.substr(0, word.size()) == word)) return k;
  }
  Fail("unknown kind " + word + " (table, index, column, procedure, sequence or 0 to 4)");
}

std::string Name1251(const std::string& utf8) { return Cp1251::Get().FromUtf8(utf8); }
std::string Utf8(const std::string& text1251) { return Cp1251::Get().ToUtf8(text1251); }

ISqlDatabase& Db(ShellState& state) { return state.database->Session(); }

// The comma-separated list of the module as a one-column result.
void ListObjects(ShellState& state, int32_t kind, std::string_view heading, std::string_view plural) {
  ComPtr<IVariant> list;
  if (Db(state).GetObjectList(kind, list.Put()) != S_OK || !list) {
    Fail("this database kind gives no list of " + std::string(plural));
  }
  const std::string text = TextOf(*list);
  auto printer = MakePrinter(state.settings.format, state.out, terminal::Width(state.out));
  // Column type 10 lies outside IsNumberType's range of 2 to 6, so the single column is treated as
  // text.
  printer->Begin({{std::string(heading), 10}});
  std::vector<Cell> row(1);
  int64_t count = 0;
  // Splits the module's text at commas, one row per piece. For "T1,T2", the first comma is at 2
  // and gives "T1", with at moving to 3. find then returns npos, which min clips to 5, so the
  // second row is "T2" and at becomes 6, ending the loop. An empty text prints no rows, and ",,"
  // yields empty rows.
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

}  // namespace

void ListTables(ShellState& state, const Words&) { ListObjects(state, 0, "table", "tables"); }
void ListIndexes(ShellState& state, const Words&) { ListObjects(state, 1, "index", "indexes"); }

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

void FieldType(ShellState& state, const Words& args) {
  const int32_t code = Number(args[0], "CODE");
  const int32_t size = args.size() > 1 ? Number(args[1], "SIZE") : 0;
  ComPtr<IVariant> text;
  if (Db(state).GetFieldTypeSQL(code, size, text.Put()) != S_OK || !text) Fail("no column type for code " + args[0]);
  Say(state, Utf8(TextOf(*text)));
}

void Generator(ShellState& state, const Words& args) {
  int32_t created = 0;
  const HRESULT status = Db(state).CreateGenerator(Name1251(args[0]).c_str(), 0, &created);
  // S_FALSE is told apart from other failures: it means the database kind has no generators at
  // all, not that this creation failed.
  if (status == S_FALSE) Fail("this database kind makes no generators");
  if (status != S_OK) Fail("cannot create generator " + args[0]);
  Say(state, "generator " + args[0] + (created ? " created" : " exists already"));
}

void Key(ShellState& state, const Words& args) {
  // Without a DELTA word the generator advances by one.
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
  // The value is wrapped in a variant made by the module's set, as SetGeneratorValue takes an
  // IVariant.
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
  // Both the status text and the counters must be read, or nothing is shown.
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
  // Switching off passes handle 0. logOn changes only after the module accepted, so a refusal
  // leaves the recorded state as it was.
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
  // The new database is fully built before it replaces the old one, so if construction throws, the
  // current connection stays in use.
  auto next = std::make_unique<Database>(state.module.Set(), ConnectParamText(args));
  state.database = std::move(next);
  Say(state, "connected, factory " + state.database->Identifier());
}

}  // namespace velkor::shell
