// The backslash commands: one table of names, arguments and help over the
// module's own operations (ModuleCommands.h) and the shell's own switches
// (timing, expanded display, help, quit).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ShellState.h"

namespace velkor::shell {

// A line whose first non-blank character is a backslash.
bool IsCommand(std::string_view line);

// Runs one command line (UTF-8). Throws std::runtime_error with a UTF-8
// message when the command is unknown, malformed or fails.
void RunCommand(ShellState& state, std::string_view line);

// The words of a command line: blanks separate them, '...' and "..."
// quote blanks; throws std::runtime_error for an unclosed quote.
std::vector<std::string> SplitWords(std::string_view line);

}  // namespace velkor::shell
