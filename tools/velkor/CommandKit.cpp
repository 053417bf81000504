/*
 * Gives the backslash command handlers their shared output and argument checks: Say writes
 * straight to the shell's output and flushes, and every failure leaves through Fail as an
 * exception for the shell to report.
 */
#include "CommandKit.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace velkor::shell {

void Say(ShellState& state, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), state.out);
  std::fputc('\n', state.out);
  std::fflush(state.out);
}

void Fail(const std::string& message) { throw std::runtime_error(message); }

int32_t Number(const std::string& word, std::string_view what) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Refuses trailing characters and out-of-range values alike: "12x" stops early at 'x', and
  // "3000000000" reports result_out_of_range.
  if (ec != std::errc() || end != word.data() + word.size()) Fail(std::string(what) + " must be a number, not " + word);
  return value;
}

bool Switch(const Words& args, bool current, std::string_view what) {
  if (args.empty()) return !current;
  if (args[0] == "on") return true;
  if (args[0] == "off") return false;
  Fail(std::string(what) + " takes on or off");
}

}  // namespace velkor::shell
