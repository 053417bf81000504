// Where input lines come from: a text (-c), a file or a pipe (-f, standard
// input), or the interactive prompt with line editing and history.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace velkor::shell {

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line break; false at the end of the input.
  // continuation: the line continues a statement (the prompt changes).
  virtual bool Read(std::string& line, bool continuation) = 0;
  // Where the last line came from, for messages ("orders.sql:12").
  virtual std::string Where() const = 0;
  // A statement or command as typed (its lines joined by line breaks), for
  // the history of a prompt.
  virtual void Remember(const std::string& /*entry*/) {}
};

// The lines of a text; name is what messages call it.
std::unique_ptr<LineReader> TextLines(std::string text, std::string name);
// The lines of a file ("-" or empty: standard input); throws
// std::runtime_error when it cannot be opened.
std::unique_ptr<LineReader> FileLines(const std::string& path);
// The prompt on the terminal, with line editing. Statements go into the
// history whole, and come back from it whole; historyFile keeps the
// history between runs (none when empty). Ctrl-C while typing answers an
// empty line with the interrupt flag of Terminal.h set.
std::unique_ptr<LineReader> PromptLines(const std::string& historyFile);

// VELKOR_HISTORY when set, else ~/.velkor_history.
std::string DefaultHistoryFile();

}  // namespace velkor::shell
