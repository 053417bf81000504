// Safe placement of names given by the host into dialect statements.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Text to place between single quotes of an SQL string literal: every
// single quote doubled, so that the literal cannot end early.
std::string LiteralText(std::string_view Text);

// One part of an identifier as a host names an object.
struct IdentifierPart {
  std::string Sql;   // as it goes into a statement
  std::string Name;  // the name itself, without quotes
  bool Plain;        // written unquoted (the server folds its case)
};

// The parts of one identifier, separated by full stops (schema.table,
// table.column), blanks around the whole ignored. A part is plain (ASCII
// letters, digits, "_", "$" and bytes above 127, not beginning with a
// digit), bare (the same with blanks, hyphens or a leading digit inside:
// written in double quotes), or quoted as given ("..." with "" for a
// quote, or [...] with ]] for a bracket). Raises Error for text that is not
// one identifier (empty, an empty part, an unclosed quote, any other
// character outside quotes), so that a name never ends a statement or adds
// to it.
std::vector<IdentifierPart> SplitIdentifier(std::string_view Text);

// Name, to be written right after a fixed prefix (gen_NAME, seq_NAME),
// where only a plain name can stand: raises Error unless it holds nothing
// but ASCII letters, digits, "_", "$" and bytes above 127.
std::string_view PlainIdentifier(std::string_view Name);

// Name in double quotes, quotes inside doubled.
std::string QuotedIdentifier(std::string_view Name);

// The parts' Sql joined by full stops.
std::string JoinIdentifier(const std::vector<IdentifierPart>& Parts);

// The identifier as it goes into a statement: plain parts as given.
inline std::string SqlIdentifier(std::string_view Text) { return JoinIdentifier(SplitIdentifier(Text)); }

}  // namespace velkor
