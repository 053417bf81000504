// The shell's loop: lines from a reader gathered into statements and
// backslash commands, each run in turn, results to standard output,
// messages to standard error.
#pragma once

#include "LineReader.h"
#include "ShellState.h"

namespace velkor::shell {

class Shell {
 public:
  explicit Shell(ShellState& state) : state_(state) {}

  // Runs a script (-c, -f, a pipe). A failure stops it unless runOn; a
  // statement left without its ";" at the end runs too. Answers whether
  // everything succeeded.
  bool RunScript(LineReader& reader, bool runOn);
  // The prompt: failures are reported and the loop goes on; Ctrl-C at the
  // prompt drops the statement being typed, during a result stops it.
  void RunInteractive(LineReader& reader);

 private:
  // One statement (UTF-8) or command; answers whether it succeeded.
  bool Run(const std::string& text, bool command, const std::string& where);
  bool RunStatementText(const std::string& utf8, const std::string& where);
  void Report(const std::string& where, const std::string& message);

  ShellState& state_;
};

}  // namespace velkor::shell
