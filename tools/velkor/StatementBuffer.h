// Gathers input lines into statements. A statement ends with ";" at the end
// of a line (blanks and a "--" comment may follow), outside quoted text,
// quoted names, dollar-quoted bodies and block comments, which may all span
// lines. The final ";" is not part of the statement.
#pragma once

#include <string>
#include <string_view>

namespace velkor::shell {

class StatementBuffer {
 public:
  // Adds one line (without its line break); answers true when a statement
  // is complete and ready for Take.
  bool Add(std::string_view line);
  // Nothing but blanks and comments so far.
  bool Empty() const { return !significant_; }
  // Inside quotes or a comment that the current line did not close.
  bool Open() const { return state_ != State::Plain; }
  // The statement (complete or not) without its final ";"; the buffer
  // starts afresh.
  std::string Take();
  void Clear();

 private:
  enum class State { Plain, Quote, Name, Dollar, Comment };

  void Scan(std::string_view line, size_t offset);

  std::string text_;
  State state_ = State::Plain;
  std::string dollarTag_;  // the $tag$ that ends a dollar-quoted body
  bool significant_ = false;
  size_t lastSignificant_ = std::string::npos;  // in text_, outside comments
};

}  // namespace velkor::shell
