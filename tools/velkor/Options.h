// The command line of the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ParamText.h"
#include "ResultPrinter.h"

namespace velkor::shell {

struct Script {
  enum Kind { Command, File } kind;
  std::string text;  // the SQL of -c, the path of -f
};

struct Options {
  ParamSource params;
  std::vector<Script> scripts;  // in command-line order
  Format format = Format::Table;
  bool timing = false;
  bool continueOnError = false;
  bool quiet = false;
  bool help = false;
};

// Throws std::runtime_error for an unknown option or a missing argument.
Options ParseOptions(int argc, char** argv);

std::string_view Usage();

}  // namespace velkor::shell
