/*
 * Checks and quotes host-given names before they are placed in SQL text. SplitIdentifier trims
 * blanks, then walks the text one dot-separated part at a time. It hands quoted parts to
 * QuotedPart and the rest to BarePart. Each part records its SQL form, its name without quotes,
 * and whether it is plain. Text that does not split cleanly raises Error quoting the whole input.
 */
#include "factory/SqlText.h"

#include <algorithm>

#include "util/Error.h"

namespace velkor {

namespace {

// Bytes 0x80 and above count as plain, so Windows-1251 letters pass.
bool PlainChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
         b == '$';
}

// Blanks and hyphens are allowed only in bare parts, which then get double quotes.
bool BareChar(char c) { return PlainChar(c) || c == ' ' || c == '-'; }

[[noreturn]] void NotOneIdentifier(std::string_view Text) {
  throw Error("Not one identifier: \"" + std::string(Text) + "\"");
}

// A quoted part at the start of Rest, closed by Close (doubled inside);
// answers its length with the quotes, 0 when it is not closed.
size_t QuotedLength(std::string_view Rest, char Close, std::string& Name) {
  // k starts just past the opening quote.
  for (size_t k = 1; k < Rest.size(); ++k) {
    if (Rest[k] != Close) {
      Name += Rest[k];
    } else if (k + 1 < Rest.size() && Rest[k + 1] == Close) {
      Name += Close;
      ++k;
    } else {
      // For example, given a""b in double quotes followed by .c, the name is a"b and the length is
      // 6, ending at the closing quote.
      return k + 1;
    }
  }
  return 0;
}

IdentifierPart QuotedPart(std::string_view Rest, std::string_view Text, size_t& Length) {
  IdentifierPart part{{}, {}, false};
  Length = QuotedLength(Rest, Rest[0] == '[' ? ']' : '"', part.Name);
  // An empty quoted name is refused just like an unclosed quote.
  if (Length == 0 || part.Name.empty()) NotOneIdentifier(Text);
  // Sql keeps the original quoting as given, brackets included.
  part.Sql = Rest.substr(0, Length);
  return part;
}

IdentifierPart BarePart(std::string_view Rest, std::string_view Text, size_t& Length) {
  Length = 0;
  while (Length < Rest.size() && BareChar(Rest[Length])) ++Length;
  const std::string_view name = Rest.substr(0, Length);
  // A part with blanks at its edge is refused, so "a . b" is not one identifier.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') NotOneIdentifier(Text);
  // A leading digit, a blank or a hyphen makes the part non-plain. For example, my-table is
  // written as "my-table" in double quotes.
  bool plain = !(name[0] >= '0' && name[0] <= '9');
  for (const char c : name) plain = plain && PlainChar(c);
  return {plain ? std::string(name) : QuotedIdentifier(name), std::string(name), plain};
}

}  // namespace

std::string_view PlainIdentifier(std::string_view Name) {
  // Unlike BarePart, this check accepts a leading digit, because the name follows a fixed prefix.
  if (Name.empty() || !std::all_of(Name.begin(), Name.end(), PlainChar)) {
    throw Error("Not a plain identifier: \"" + std::string(Name) + "\"");
  }
  return Name;
}

std::string LiteralText(std::string_view Text) {
  std::string quoted;
  quoted.reserve(Text.size());
  for (const char c : Text) {
    quoted += c;
    // For example, O'Brien becomes O''Brien.
    if (c == '\'') quoted += '\'';
  }
  return quoted;
}

std::string QuotedIdentifier(std::string_view Name) {
  std::string quoted = "\"";
  for (const char c : Name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

std::vector<IdentifierPart> SplitIdentifier(std::string_view Text) {
  std::string_view rest = Text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  std::vector<IdentifierPart> parts;
  for (;;) {
    // This is reached for empty input and after a trailing dot, as in "a.".
    if (rest.empty()) NotOneIdentifier(Text);
    size_t length = 0;
    parts.push_back(rest[0] == '"' || rest[0] == '[' ? QuotedPart(rest, Text, length) : BarePart(rest, Text, length));
    rest.remove_prefix(length);
    if (rest.empty()) return parts;
    // Anything other than a dot after a part is refused, such as the blank following a quoted part
    // in "x" y.
    if (rest[0] != '.') NotOneIdentifier(Text);
    rest.remove_prefix(1);
  }
}

std::string JoinIdentifier(const std::vector<IdentifierPart>& Parts) {
  std::string sql;
  for (const IdentifierPart& part : Parts) {
    if (!sql.empty()) sql += '.';
    sql += part.Sql;
  }
  return sql;
}

}  // namespace velkor
