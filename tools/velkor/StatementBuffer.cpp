/*
 * Collects input lines into one text and scans each new line once, carrying the quote or comment
 * state and the position of the last significant character across lines. Add joins lines with a
 * line break, scans only the appended part at its offset in the text, and reports completion; Take
 * returns the text without its final ";" and calls Clear, which resets every field.
 */
#include "StatementBuffer.h"

#include <cctype>

namespace velkor::shell {

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The tag of a dollar quote starting at text[at] ("$$" or "$name$"), empty
// when there is none. A "$" inside a name (RDB$RELATIONS) starts none.
std::string_view DollarTag(std::string_view text, size_t at) {
  // Only the current line is passed in, so a tag must close on the same line: "$body$" at 0 gives
  // end 5 and the tag "$body$"; "$$" gives end at+1 and the tag "$$".
  if (at > 0 && IsNameChar(text[at - 1])) return {};
  size_t end = at + 1;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  if (end >= text.size() || text[end] != '$') return {};
  if (end > at + 1 && std::isdigit(static_cast<unsigned char>(text[at + 1]))) return {};  // $1 is a parameter
  return text.substr(at, end - at + 1);
}

}  // namespace

bool StatementBuffer::Add(std::string_view line) {
  if (!text_.empty()) text_.push_back('\n');
  const size_t offset = text_.size();
  text_.append(line);
  Scan(std::string_view(text_).substr(offset), offset);
  // The ";" must come from this line: after "select 1;" a later line "-- note" leaves
  // lastSignificant_ on the earlier ";", below offset, so the answer is false.
  return state_ == State::Plain && lastSignificant_ != std::string::npos && text_[lastSignificant_] == ';' &&
         lastSignificant_ >= offset;
}

void StatementBuffer::Scan(std::string_view line, size_t offset) {
  for (size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    switch (state_) {
      // A doubled quote ('it''s') closes and at once reopens through Plain, so it needs no case of
      // its own.
      case State::Quote:
        if (c == '\'') state_ = State::Plain;
        continue;
      case State::Name:
        if (c == '"') state_ = State::Plain;
        continue;
      case State::Comment:
        if (c == '*' && k + 1 < line.size() && line[k + 1] == '/') {
          state_ = State::Plain;
          ++k;
        }
        continue;
      case State::Dollar:
        if (line.substr(k, dollarTag_.size()) == dollarTag_) {
          state_ = State::Plain;
          k += dollarTag_.size() - 1;
          // lastSignificant_ moves to the closing tag's final "$", so a body ending the line
          // leaves the statement incomplete until a ";" follows.
          lastSignificant_ = offset + k;
        }
        continue;
      case State::Plain:
        break;
    }
    // Reached only in Plain: "--" inside quotes, names or a dollar body stays text.
    if (c == '-' && k + 1 < line.size() && line[k + 1] == '-') return;  // the rest is a comment
    if (c == '/' && k + 1 < line.size() && line[k + 1] == '*') {
      state_ = State::Comment;
      ++k;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    significant_ = true;
    lastSignificant_ = offset + k;
    if (c == '\'') {
      state_ = State::Quote;
    } else if (c == '"') {
      state_ = State::Name;
    } else if (c == '$') {
      const std::string_view tag = DollarTag(line, k);
      if (!tag.empty()) {
        // Copied into a string: line views text_, which the next Add may reallocate.
        dollarTag_ = tag;
        state_ = State::Dollar;
        k += tag.size() - 1;
      }
    }
  }
}

std::string StatementBuffer::Take() {
  std::string statement = std::move(text_);
  // The ";" is cut only outside quotes and comments, and resize drops a trailing comment too:
  // "select 1; -- c" becomes "select 1".
  if (state_ == State::Plain && lastSignificant_ != std::string::npos && statement[lastSignificant_] == ';') {
    statement.resize(lastSignificant_);
  }
  while (!statement.empty() && std::isspace(static_cast<unsigned char>(statement.back()))) statement.pop_back();
  // Clear empties the moved-from text_ and resets the scan state, so the next Add begins a new
  // statement.
  Clear();
  return statement;
}

void StatementBuffer::Clear() {
  text_.clear();
  state_ = State::Plain;
  dollarTag_.clear();
  significant_ = false;
  lastSignificant_ = std::string::npos;
}

}  // namespace velkor::shell
