/*
 * Prints the module's statement log on the terminal. record_ pairs Send with this as a callback,
 * and Send passes only kLogWindowMessage on to Print. Print writes one dimmed line per message and
 * flushes it at once. SetLogWindow hands a handle to the set's logger interface when the set has
 * one.
 */
#include "LogWindow.h"

#include <string>

#include "Cp1251.h"
#include "Terminal.h"

namespace velkor::shell {

namespace {

std::string FlagsText(intptr_t flags) {
  switch (flags) {
    case 1: return "exec";
    case 2: return "open";
    case -1: return "error";
    default: return "flags " + std::to_string(flags);
  }
}

}  // namespace

LogWindow::LogWindow(std::FILE* out) : record_{&LogWindow::Send, this}, out_(out) {}

void LogWindow::Send(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg != kLogWindowMessage) return;
  // wparam carries the Windows-1251 text pointer, and lparam carries the flags.
  static_cast<LogWindow*>(ctx)->Print(reinterpret_cast<const char*>(wparam), lparam);
}

void LogWindow::Print(const char* text, intptr_t flags) {
  ++received_;
  std::string line(terminal::Dim(out_));
  line.append("-- log [").append(FlagsText(flags)).append("] ");
  if (text) Cp1251::Get().AppendUtf8(line, text);
  line.append(terminal::Plain(out_)).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

bool SetLogWindow(ISqlDatabaseSet& set, uintptr_t handle) {
  void* face = nullptr;
  if (set.QueryInterface(&IID_ISQLWindowLogger, &face) != S_OK || !face) return false;
  ComPtr<ISQLWindowLogger> logger(static_cast<ISQLWindowLogger*>(face));
  return logger->SetLogWindow(handle) == S_OK;
}

}  // namespace velkor::shell
