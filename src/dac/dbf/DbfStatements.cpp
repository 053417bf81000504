/*
 * Recognises, with a small scanner, the statements that change DBF files and the plain one-table
 * select the driver reads itself. ParseDbfStatement answers nothing for SQL it does not own, so
 * SQLite runs it, but raises Error once a statement it owns cannot be read. ParsePlainSelect
 * answers nothing for anything beyond a bare column list and a table name, including names it
 * fails to read. Both take words in order from one Scanner position, so a test that fails leaves
 * that position for the next test.
 */
#include "dac/dbf/DbfStatements.h"

#include <cctype>

#include "util/Error.h"

namespace velkor::dac::dbf {

namespace {

// Words, names and punctuation of a statement, comments skipped.
class Scanner {
 public:
  explicit Scanner(std::string_view sql) : s_(sql) {}

  void SkipBlanks() {
    for (;;) {
      while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
      // A line comment runs to the newline; an unclosed block comment runs to the end of the text.
      if (s_.substr(at_, 2) == "--") {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (s_.substr(at_, 2) == "/*") {
        const size_t end = s_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  // Takes the word (case-insensitive) when it comes next.
  bool Word(std::string_view word) {
    SkipBlanks();
    if (s_.size() - at_ < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      // Only the input is lowered, so callers must pass words in lower case.
      if (std::tolower(static_cast<unsigned char>(s_[at_ + k])) != word[k]) return false;
    }
    const size_t end = at_ + word.size();
    // A word must end at a boundary: "tables" does not match "table".
    if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) return false;
    at_ = end;
    return true;
  }
  bool Char(char c) {
    SkipBlanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::string Name(const char* what) {
    SkipBlanks();
    std::string name;
    // Inside double quotes a doubled quote stands for one: "a""b" reads as a"b.
    if (at_ < s_.size() && s_[at_] == '"') {
      for (++at_; at_ < s_.size(); ++at_) {
        if (s_[at_] == '"') {
          if (at_ + 1 < s_.size() && s_[at_ + 1] == '"') {
            name += '"';
            ++at_;
            continue;
          }
          ++at_;
          return name;
        }
        name += s_[at_];
      }
      throw Error(std::string("unterminated quoted ") + what + " name");
    }
    // Bytes at or above 0x80 count as name characters, so non-ASCII names need no quotes.
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_' ||
                               static_cast<unsigned char>(s_[at_]) >= 0x80)) {
      name += s_[at_++];
    }
    if (name.empty()) throw Error(std::string("a ") + what + " name is missing at: " + std::string(Rest(40)));
    return name;
  }
  // The text up to the next ',' or ')' outside parentheses.
  std::string Until() {
    SkipBlanks();
    const size_t start = at_;
    int depth = 0;
    // A ')' at depth 0 ends the text without being taken, so the caller can still match it; in
    // "numeric(10, 2) not null, b" the comma inside the parentheses is kept and the text stops at
    // the one after.
    for (; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '(') ++depth;
      else if (c == ')' && depth-- == 0) break;
      else if (c == ',' && depth == 0) break;
    }
    std::string text(s_.substr(start, at_ - start));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }
  bool AtEnd() {
    SkipBlanks();
    // Trailing semicolons count as the end.
    while (at_ < s_.size() && s_[at_] == ';') {
      ++at_;
      SkipBlanks();
    }
    return at_ >= s_.size();
  }
  std::string_view Rest(size_t n) const { return s_.substr(at_, n); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

constexpr const char* kConstraintWords[] = {"primary", "unique", "check", "references", "default", "constraint",
                                            "foreign", "collate"};

// "TYPE [not null]": the type, with a column constraint refused.
std::string ColumnType(const std::string& name, const std::string& definition) {
  // Everything from the first " not null" or " null" on is cut off: "VarChar(40) not null" gives
  // "VarChar(40)".
  std::string lower;
  for (char c : definition) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t cut = lower.size();
  for (const char* null : {" not null", " null"}) {
    const size_t at = lower.find(null);
    if (at != std::string::npos && at < cut) cut = at;
  }
  for (const char* word : kConstraintWords) {
    // Constraint words are searched in the whole lowered text, at its start or after a blank, so
    // "int default 0" is refused.
    if (lower.find(std::string(" ") + word) != std::string::npos || lower.rfind(word, 0) == 0) {
      throw Error("DBF tables keep no constraints (" + std::string(word) + ") on column " + name);
    }
  }
  return definition.substr(0, cut);
}

std::pair<std::string, std::string> Column(Scanner& s) {
  std::string name = s.Name("column");
  std::string type = ColumnType(name, s.Until());
  if (type.empty()) throw Error("column " + name + " has no type");
  return {std::move(name), std::move(type)};
}

void End(Scanner& s) {
  if (!s.AtEnd()) throw Error("unexpected text in a DBF table statement: " + std::string(s.Rest(40)));
}

DbfStatement ParseCreate(Scanner& s) {
  DbfStatement st;
  st.ifClause = s.Word("if") && s.Word("not") && s.Word("exists");
  st.table = s.Name("table");
  if (!s.Char('(')) throw Error("create table " + st.table + ": '(' expected");
  // An element that starts with a constraint word is refused as a table constraint before it can
  // be read as a column.
  do {
    for (const char* word : kConstraintWords) {
      if (s.Word(word)) throw Error("DBF tables keep no table constraints (" + std::string(word) + ")");
    }
    st.columns.push_back(Column(s));
  } while (s.Char(','));
  if (!s.Char(')')) throw Error("create table " + st.table + ": ')' expected at: " + std::string(s.Rest(40)));
  End(s);
  return st;
}

}  // namespace

std::optional<DbfStatement> ParseDbfStatement(std::string_view sql) {
  Scanner s(sql);
  DbfStatement st;
  if (s.Word("create")) {
    if (s.Word("table")) return ParseCreate(s);
    // The optional unique is taken so that both index forms answer Index; any other create, such
    // as a view, goes to SQLite.
    s.Word("unique");
    // An index statement is not read any further; its Index kind alone tells the caller to refuse
    // it.
    if (s.Word("index")) return DbfStatement{DbfStatement::Index, {}, false, {}};
    return std::nullopt;
  }
  if (s.Word("drop")) {
    if (s.Word("index")) return DbfStatement{DbfStatement::Index, {}, false, {}};
    if (!s.Word("table")) return std::nullopt;
    st.kind = DbfStatement::DropTable;
    st.ifClause = s.Word("if") && s.Word("exists");
    st.table = s.Name("table");
    End(s);
    return st;
  }
  if (s.Word("alter")) {
    if (!s.Word("table")) return std::nullopt;
    st.table = s.Name("table");
    if (s.Word("add")) {
      s.Word("column");
      st.kind = DbfStatement::AddColumn;
      st.columns.push_back(Column(s));
    } else if (s.Word("drop")) {
      s.Word("column");
      st.kind = DbfStatement::DropColumn;
      st.columns.emplace_back(s.Name("column"), std::string());
    } else {
      throw Error("DBF tables change only by alter table ... add or drop a column");
    }
    End(s);
    return st;
  }
  // The word table after pack is optional.
  if (s.Word("pack")) {
    st.kind = DbfStatement::Pack;
    s.Word("table");
    st.table = s.Name("table");
    End(s);
    return st;
  }
  return std::nullopt;
}

std::optional<DbfScan> ParsePlainSelect(std::string_view sql) {
  Scanner s(sql);
  if (!s.Word("select")) return std::nullopt;
  DbfScan scan;
  try {
    if (!s.Char('*')) {
      do {
        // An unquoted from, distinct or all where a column name stands, as in "select distinct a
        // from t", makes the select not plain.
        for (const char* keyword : {"from", "distinct", "all"}) {
          if (s.Word(keyword)) return std::nullopt;  // not a column name unless quoted
        }
        scan.columns.push_back(s.Name("column"));
      } while (s.Char(','));
    }
    if (!s.Word("from")) return std::nullopt;
    scan.table = s.Name("table");
  } catch (const Error&) {
    return std::nullopt;  // not a name where one would stand: SQLite reads it
  }
  // Anything after the table name, such as an alias or a where clause, leaves the query to SQLite.
  if (!s.AtEnd()) return std::nullopt;
  return scan;
}

}  // namespace velkor::dac::dbf
