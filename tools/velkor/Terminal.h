// What the shell asks of its terminal: whether a stream is one, how wide
// it is, and the interrupt key. Off a terminal nothing is cut or dimmed.
#pragma once

#include <cstdio>
#include <string_view>

namespace velkor::shell::terminal {

bool IsTerminal(std::FILE* stream);

// Columns available for a table on the stream: COLUMNS when set, else the
// terminal's width; 0 (no limit) when the stream is no terminal.
int Width(std::FILE* stream);

// The escape sequences that dim text and end dimming; empty off a terminal.
std::string_view Dim(std::FILE* stream);
std::string_view Plain(std::FILE* stream);

// Ctrl-C sets a flag instead of ending the program; the result loop reads
// it between rows. Async-signal-safe; installed for interactive use only.
void CatchInterrupt();
bool Interrupted();
void ClearInterrupt();

}  // namespace velkor::shell::terminal
