// Placeholders of SQL text: ":name" and "?" where the driver's lexical
// rules allow a value to stand. The one scanner of the module: queries
// rewrite placeholders with it and the statement log fills them in with it,
// so both always agree on which marker takes which parameter. It also tells
// a statement's words, for what the layer and drivers decide by keyword.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velkor::dac {

// The lexical rules of one driver's SQL. Every dialect has '...' literals
// with doubled quotes inside, "..." quoted identifiers, -- line comments
// and /* */ block comments, and "::" is never a placeholder (a cast, or a
// scope such as SCHEMA::name). ODBC escape clauses ({fn ...}, {call ...},
// {d '...'}) need no rule: their literals are literals and a placeholder
// inside them is a real one.
struct SqlLexicon {
  bool dollarQuotes = false;         // $tag$ ... $tag$ strings
  bool escapeStrings = false;        // E'...' strings with backslash escapes
  bool nestedComments = false;       // /* /* */ */ nests
  bool bracketIdentifiers = false;   // [name]
  bool backtickIdentifiers = false;  // `name`
  bool alternativeQuotes = false;    // q'x...x' strings with a chosen delimiter

  // The rules common to every dialect, for SQL not yet bound to a driver.
  static const SqlLexicon kStandard;
};

struct Placeholder {
  size_t begin = 0;       // offset of the ':' or '?'
  size_t end = 0;         // offset after the marker
  std::string_view name;  // ":name" without the colon (quotes removed); empty for "?"
};

std::vector<Placeholder> FindPlaceholders(std::string_view sql, const SqlLexicon& lexicon);

// The bare words of the SQL (keywords and unquoted names) outside literals,
// quoted identifiers and comments, in order; views into sql.
std::vector<std::string_view> SqlWords(std::string_view sql, const SqlLexicon& lexicon);

}  // namespace velkor::dac
