/*
 * Turns the command line into Options with getopt_long. Each option sets one field: -p words and
 * -c and -f scripts accumulate in order, and the last output-format option wins. Any error or
 * leftover word throws std::runtime_error. Usage holds the matching help text.
 */
#include "Options.h"

#include <getopt.h>

#include <stdexcept>

namespace velkor::shell {

namespace {

// Long-only codes start at 256 so they can never collide with a character returned for a short
// option.
enum LongOnly { kParams = 256, kDb, kCsv, kJson, kTiming, kContinue };

constexpr option kOptions[] = {
    {"param", required_argument, nullptr, 'p'},  {"params", required_argument, nullptr, kParams},
    {"db", required_argument, nullptr, kDb},     {"command", required_argument, nullptr, 'c'},
    {"file", required_argument, nullptr, 'f'},   {"csv", no_argument, nullptr, kCsv},
    {"json", no_argument, nullptr, kJson},       {"expanded", no_argument, nullptr, 'x'},
    {"timing", no_argument, nullptr, kTiming},   {"continue", no_argument, nullptr, kContinue},
    {"quiet", no_argument, nullptr, 'q'},        {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  // Resetting optind lets the parse run again on another argument vector; opterr 0 keeps getopt
  // from printing its own messages, since errors are thrown here instead.
  optind = 1;
  opterr = 0;
  // The leading ':' in the short-option string makes a missing argument return ':' rather than
  // '?', so the two errors get different messages.
  for (int c; (c = getopt_long(argc, argv, ":p:c:f:xqh", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'p': o.params.pairs.emplace_back(optarg); break;
      case kParams: o.params.file = optarg; break;
      case kDb: o.params.database = optarg; break;
      case 'c': o.scripts.push_back({Script::Command, optarg}); break;
      case 'f': o.scripts.push_back({Script::File, optarg}); break;
      case kCsv: o.format = Format::Csv; break;
      case kJson: o.format = Format::Json; break;
      case 'x': o.format = Format::Expanded; break;
      case kTiming: o.timing = true; break;
      case kContinue: o.continueOnError = true; break;
      case 'q': o.quiet = true; break;
      case 'h': o.help = true; break;
      // argv[optind - 1] is the command-line word that held the failing option.
      case ':': throw std::runtime_error(std::string(argv[optind - 1]) + " needs an argument");
      default: throw std::runtime_error("unknown option " + std::string(argv[optind - 1]));
    }
  }
  // Any word left after option processing is a positional argument, which the shell does not take.
  if (optind < argc) throw std::runtime_error("unexpected argument " + std::string(argv[optind]));
  return o;
}

std::string_view Usage() {
  return R"(usage: velkor [options]

The database:
  -p, --param KEY=VALUE  one line of the parameter text (repeatable)
      --params FILE      a parameter text (Windows-1251, one KEY=VALUE a line)
      --db FILE          the embedded database file (default ./velkor.fdb),
                         used when neither -p nor --params is given
The statements:
  -c, --command SQL      run SQL or a backslash command (repeatable)
  -f, --file FILE        run the statements of FILE (repeatable)
                         without -c and -f: standard input, or a prompt
      --continue         run on after a failed statement (the exit status
                         still tells that one failed)
The output:
      --csv, --json      results as CSV or JSON
  -x, --expanded         one column per line
      --timing           the time each statement took
  -q, --quiet            no "OK" after statements without rows
  -h, --help             this text

Environment: VELKOR_LIB (the module; default libvelkor.so beside the
program), VELKOR_HISTORY (the prompt's history file; default
~/.velkor_history), COLUMNS (the width tables are cut to).
)";
}

}  // namespace velkor::shell
