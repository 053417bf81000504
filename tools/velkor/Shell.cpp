/*
 * Drives the shell: lines from a LineReader are gathered by a StatementBuffer into complete
 * statements, while backslash commands at a statement's start run alone. RunScript stops at a
 * failure unless told to run on; RunInteractive reports failures and keeps prompting. Both pass
 * every statement or command to Run, which turns exceptions into reports tagged with the reader's
 * position. Statements are converted to Windows-1251, timed, and printed through the module.
 */
#include "Shell.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "Commands.h"
#include "Cp1251.h"
#include "Statement.h"
#include "StatementBuffer.h"
#include "Terminal.h"

namespace velkor::shell {

bool Shell::RunScript(LineReader& reader, bool runOn) {
  bool ok = true;
  StatementBuffer buffer;
  std::string line;
  std::string where;
  // Answers whether to go on: true after a success, runOn after a failure, which also marks the
  // whole script as failed.
  const auto run = [&](const std::string& text, bool command) {
    if (Run(text, command, where)) return true;
    ok = false;
    return runOn;
  };
  // The second Read argument tells the reader a statement is unfinished, so it continues rather
  // than starts one.
  while (!state_.quit && reader.Read(line, !buffer.Empty() || buffer.Open())) {
    // A backslash line counts as a command only at the start of a statement; inside one it goes
    // into the buffer as text.
    if (buffer.Empty() && !buffer.Open() && IsCommand(line)) {
      where = reader.Where();
      if (!run(line, true)) return false;
      continue;
    }
    // The position of a statement's first line is kept for its error messages.
    if (buffer.Empty()) where = reader.Where();
    if (buffer.Add(line) && !run(buffer.Take(), false)) return false;
  }
  if (!state_.quit && !buffer.Empty() && !run(buffer.Take(), false)) return false;
  return ok;
}

void Shell::RunInteractive(LineReader& reader) {
  terminal::CatchInterrupt();
  StatementBuffer buffer;
  std::string line;
  std::string typed;  // the lines of the statement so far, for the history
  while (!state_.quit) {
    // An interrupt left from stopping a result is cleared, so it does not throw away the next
    // typed line.
    terminal::ClearInterrupt();
    const bool more = !buffer.Empty() || buffer.Open();
    if (!reader.Read(line, more)) {
      // At end of input a newline ends the prompt's line before the shell exits.
      std::fputc('\n', state_.out);
      break;
    }
    if (terminal::Interrupted()) {  // Ctrl-C while typing: start afresh
      buffer.Clear();
      typed.clear();
      continue;
    }
    if (!more && IsCommand(line)) {
      reader.Remember(line);
      Run(line, true, {});
      continue;
    }
    typed.append(typed.empty() ? "" : "\n").append(line);
    // A blank line outside any statement is not kept, so the history entry starts at the
    // statement's first real line.
    if (buffer.Empty() && !buffer.Open() && line.find_first_not_of(" \t") == std::string::npos) typed.clear();
    if (buffer.Add(line)) {
      // The whole multi-line statement goes into the history as one entry, once it is complete.
      reader.Remember(typed);
      typed.clear();
      Run(buffer.Take(), false, {});
    }
  }
}

bool Shell::Run(const std::string& text, bool command, const std::string& where) {
  try {
    if (!command) return RunStatementText(text, where);
    RunCommand(state_, text);
    return true;
  } catch (const std::exception& e) {
    Report(where, e.what());
    return false;
  }
}

bool Shell::RunStatementText(const std::string& utf8, const std::string& where) {
  const std::string sql = Cp1251::Get().FromUtf8(utf8);
  const Settings& settings = state_.settings;
  const auto start = std::chrono::steady_clock::now();
  const StatementOutcome outcome = RunStatement(state_.module.Set(), state_.database->Session(), sql,
                                                settings.format, state_.out, terminal::Width(state_.out));
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const bool aligned = settings.format == Format::Table || settings.format == Format::Expanded;
  if (!outcome.ok) {
    Report(where, outcome.error);
  } else if (!outcome.rows && aligned && !settings.quiet) {
    std::fputs("OK\n", state_.out);
  }
  // CSV and JSON stay machine-readable: the time goes beside them.
  if (settings.timing) std::fprintf(aligned ? state_.out : stderr, "Time: %.3f ms\n", took.count());
  std::fflush(state_.out);
  return outcome.ok;
}

void Shell::Report(const std::string& where, const std::string& message) {
  // Standard output is flushed first, so the error appears after the output that came before it.
  std::fflush(state_.out);
  std::string line = where.empty() ? "" : where + ": ";
  line.append("ERROR: ").append(message).push_back('\n');
  std::fputs(line.c_str(), stderr);
}

}  // namespace velkor::shell
