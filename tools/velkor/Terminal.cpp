/*
 * Answers terminal questions through isatty and ioctl on the stream's descriptor, and turns SIGINT
 * into a flag that Interrupted reads and ClearInterrupt resets.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace velkor::shell::terminal {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int Width(std::FILE* stream) {
  // A COLUMNS value that atoi reads as zero, negative or no number falls through to the terminal's
  // own width.
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  winsize size{};
  if (!IsTerminal(stream) || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string_view Dim(std::FILE* stream) { return IsTerminal(stream) ? "\x1b[2m" : ""; }
std::string_view Plain(std::FILE* stream) { return IsTerminal(stream) ? "\x1b[0m" : ""; }

void CatchInterrupt() {
  struct sigaction action {};
  // sa_flags stays zero, so SA_RESTART is not set.
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }
void ClearInterrupt() { g_interrupted = 0; }

}  // namespace velkor::shell::terminal
