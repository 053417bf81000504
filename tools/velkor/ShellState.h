// What the shell works with between lines: the module, the database of the
// moment, the output settings and the log window. Statements and backslash
// commands read and change it; it is used by the main thread only.
#pragma once

#include <cstdio>
#include <memory>

#include "Database.h"
#include "LogWindow.h"
#include "Module.h"
#include "ResultPrinter.h"

namespace velkor::shell {

struct Settings {
  Format format = Format::Table;
  bool timing = false;
  bool quiet = false;
};

struct ShellState {
  ShellState(Module& m, std::unique_ptr<Database> d, Settings s)
      : module(m), database(std::move(d)), settings(s), log(stderr) {}
  // The module must stop calling the log window before the window goes.
  ~ShellState() {
    if (logOn) SetLogWindow(module.Set(), 0);
  }
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  Module& module;
  std::unique_ptr<Database> database;
  Settings settings;
  LogWindow log;
  bool logOn = false;
  bool quit = false;
  std::FILE* out = stdout;  // results and command output; messages go to stderr
};

}  // namespace velkor::shell
