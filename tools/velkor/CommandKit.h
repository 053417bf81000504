// What the backslash command handlers share: their words, their output
// (the shell's standard output, UTF-8) and their failure (an exception
// with a UTF-8 message, reported by the shell).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ShellState.h"

namespace velkor::shell {

using Words = std::vector<std::string>;

// Writes the text and a line break, and flushes.
void Say(ShellState& state, std::string_view text);
[[noreturn]] void Fail(const std::string& message);
// The word as a 32-bit integer; fails naming `what`.
int32_t Number(const std::string& word, std::string_view what);
// on, off, or the other state when no word is given.
bool Switch(const Words& args, bool current, std::string_view what);

}  // namespace velkor::shell
