/*
 * Runs one SQL statement through a new query object of the session and prints any rows.
 * RunStatement asks ForwardOnly whether the text surely yields rows and, if so, makes the query
 * one-directional before RunSQL; an inactive query afterwards means no result set. PrintRows walks
 * First and Next into a printer made only then, and LastError fetches the module's message both
 * for failures and for results that stop early.
 */
#include "Statement.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "Cp1251.h"
#include "Terminal.h"
#include "Values.h"

namespace velkor::shell {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Finds word only as a whole word: the characters on either side must not be letters or digits, so
// "into" matches in "select 1 into x" but not in "intonation"; each occurrence is tried in turn.
bool HasWord(const std::string& lowered, std::string_view word) {
  for (size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1)) {
    const bool startOk = at == 0 || !std::isalnum(static_cast<unsigned char>(lowered[at - 1]));
    const size_t end = at + word.size();
    const bool endOk = end == lowered.size() || !std::isalnum(static_cast<unsigned char>(lowered[end]));
    if (startOk && endOk) return true;
  }
  return false;
}

// The query's pending error text as UTF-8 (taken: the query forgets it).
std::string LastError(ISqlDatabaseSet& set, ISqlQuery& query) {
  ComPtr<IVariant> value = NewValue(set);
  IVariant* raw = value.Get();
  if (query.GetLastError(&raw) != S_OK) return {};
  return Cp1251::Get().ToUtf8(TextOf(*value));
}

// The module may give no text; the fixed message keeps error non-empty for every failed outcome.
StatementOutcome Failed(std::string error) {
  StatementOutcome outcome;
  outcome.ok = false;
  outcome.error = error.empty() ? "the statement failed and the module gave no message" : std::move(error);
  return outcome;
}

void PrintRows(ISqlDatabaseSet& set, ISqlQuery& query, ResultPrinter& printer, StatementOutcome& outcome) {
  ResultReader reader(query);
  printer.Begin(reader.Columns());
  std::vector<Cell> cells;
  try {
    // The interrupt flag is checked before each row is read, so Ctrl-C stops after the row in
    // progress and count holds only printed rows.
    for (bool more = query.First() != kFalse; more; more = query.Next() != kFalse) {
      if (terminal::Interrupted()) {
        outcome.interrupted = true;
        break;
      }
      reader.Read(cells);
      printer.Row(cells);
      ++outcome.count;
    }
  } catch (const std::exception& e) {
    // A reader or printer error ends the loop, but End still runs below, so the rows printed so
    // far get their footer.
    outcome.ok = false;
    outcome.error = e.what();
  }
  printer.End(outcome.count);
  if (outcome.interrupted) {
    // Said at once: closing the query may still take a while.
    std::fprintf(stderr, "interrupted: %lld rows shown\n", static_cast<long long>(outcome.count));
  }
  // A result that broke off (a server error in a later block) ends the loop
  // like its last row did; the query keeps the reason.
  std::string error = LastError(set, query);
  // A message from a caught exception wins; the query's own message is used only when the loop
  // ended without one.
  if (outcome.ok && !error.empty()) {
    outcome.ok = false;
    outcome.error = std::move(error);
  }
}

}  // namespace

// Skips leading blanks and opening parentheses, then lowers the first run of letters: "  (SELECT a
// FROM t)" gives "select" and, with no "into" anywhere, true; "select a into x from t" gives
// false.
bool ForwardOnly(std::string_view sql) {
  size_t at = 0;
  while (at < sql.size() && (std::isspace(static_cast<unsigned char>(sql[at])) || sql[at] == '(')) ++at;
  size_t end = at;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  const std::string first = Lower(sql.substr(at, end - at));
  if (first != "select" && first != "values" && first != "table" && first != "show") return false;
  return !HasWord(Lower(sql), "into");
}

StatementOutcome RunStatement(ISqlDatabaseSet& set, ISqlDatabase& session, const std::string& sql, Format format,
                              std::FILE* out, int width) {
  ComPtr<ISqlQuery> query;
  if (session.CreateQuery(query.Put()) != S_OK || !query) {
    return Failed(query ? LastError(set, *query) : "the session made no query");
  }
  // Set before RunSQL, so the query runs forward-only from the start.
  if (ForwardOnly(sql)) query->SetUniDirectional(kTrue);
  int32_t done = 0;
  // When LastError yields nothing, Failed puts its fixed message in.
  if (query->RunSQL(sql.c_str(), 0, &done) != S_OK) return Failed(LastError(set, *query));
  StatementOutcome outcome;
  // No active result: the statement ran, and the outcome is ok with rows false, count 0 and no
  // printer made.
  if (query->IsActive() == kFalse) return outcome;
  outcome.rows = true;
  auto printer = MakePrinter(format, out, width);
  PrintRows(set, *query, *printer, outcome);
  return outcome;
}

}  // namespace velkor::shell
