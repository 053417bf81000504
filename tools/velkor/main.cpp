// velkor: the module's shell. Loads libvelkor.so as any host does, makes a
// factory from a parameter text (or the embedded default), and runs SQL
// and backslash commands from -c, -f, standard input or a prompt.
//
// Exit status: 0 when everything ran, 1 when a statement or command
// failed, 2 when the shell could not start (options, module, database).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "Commands.h"
#include "LineReader.h"
#include "Options.h"
#include "ParamText.h"
#include "Shell.h"
#include "Terminal.h"

namespace {

using namespace velkor::shell;

constexpr int kFailed = 1;
constexpr int kNotStarted = 2;

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "velkor: %s\n", message.c_str());
  return status;
}

std::unique_ptr<Database> OpenDatabase(Module& module, const Options& options) {
  const std::string params = ParamText(options.params);
  try {
    return std::make_unique<Database>(module.Set(), params);
  } catch (const std::exception& e) {
    const bool embedded = options.params.pairs.empty() && options.params.file.empty();
    throw std::runtime_error("cannot open " + Describe(params) + ": " + e.what() +
                             (embedded ? "\n(-p KEY=VALUE or --params FILE choose another database)" : ""));
  }
}

int RunScripts(Shell& shell, const Options& options) {
  bool ok = true;
  int commands = 0;
  for (const Script& script : options.scripts) {
    auto reader = script.kind == Script::Command ? TextLines(script.text, "-c " + std::to_string(++commands))
                                                 : FileLines(script.text);
    ok = shell.RunScript(*reader, options.continueOnError) && ok;
    if (!ok && !options.continueOnError) break;
  }
  return ok ? 0 : kFailed;
}

int Main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception& e) {
    return Fail(std::string(e.what()) + " (velkor --help lists the options)", kNotStarted);
  }
  if (options.help) {
    std::fputs(Usage().data(), stdout);
    return 0;
  }
  std::unique_ptr<Module> module;
  std::unique_ptr<Database> database;
  try {
    module = std::make_unique<Module>(Module::DefaultPath());
    database = OpenDatabase(*module, options);
  } catch (const std::exception& e) {
    return Fail(e.what(), kNotStarted);
  }
  const std::string description = Describe(database->ParamText());
  ShellState state(*module, std::move(database), {options.format, options.timing, options.quiet});
  Shell shell(state);
  try {
    if (!options.scripts.empty()) return RunScripts(shell, options);
    if (!isatty(STDIN_FILENO)) {
      auto reader = FileLines("-");
      return shell.RunScript(*reader, options.continueOnError) ? 0 : kFailed;
    }
    std::printf("velkor: %s (\\help lists the commands, \\q quits)\n", description.c_str());
    auto reader = PromptLines(DefaultHistoryFile());
    shell.RunInteractive(*reader);
    return 0;
  } catch (const std::exception& e) {
    return Fail(e.what(), kFailed);
  }
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
