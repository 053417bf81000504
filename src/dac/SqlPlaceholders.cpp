/*
 * Scans SQL once from left to right. Step looks at the character at i_ and skips comments,
 * literals, quoted identifiers and dollar quotes as the lexicon allows, records ':name', ':"name"'
 * and '?' placeholders, and collects bare words when asked. FindPlaceholders and SqlWords run the
 * same scanner, so both agree on what is a literal or comment. An unterminated literal, quote or
 * comment runs to the end of the text.
 */
#include "dac/SqlPlaceholders.h"

namespace velkor::dac {

namespace {

bool IsIdentChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes of 0x80 and above count as identifier characters, so multibyte letters stay inside
  // names; b | 0x20 folds A-Z onto a-z.
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

bool IsIdentStart(char c) { return IsIdentChar(c) && !(c >= '0' && c <= '9'); }

class Scanner {
 public:
  Scanner(std::string_view sql, const SqlLexicon& lexicon, std::vector<std::string_view>* words = nullptr)
      : s_(sql), lx_(lexicon), words_(words) {}

  std::vector<Placeholder> Run() {
    while (i_ < s_.size()) Step();
    return found_;
  }

 private:
  char At(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  void Step() {
    const char c = s_[i_];
    if (c == '-' && At(i_ + 1) == '-') return LineComment();
    if (c == '/' && At(i_ + 1) == '*') return BlockComment();
    if (c == '\'') {
      // A q-prefixed quote is tried first. Otherwise backslash escapes apply only when the lexicon
      // allows them and a lone E stands before the quote.
      if (!AlternativeQuote()) Quoted('\'', lx_.escapeStrings && EscapeString());
      return;
    }
    if (c == '"') return Quoted('"', false);
    if (c == '[' && lx_.bracketIdentifiers) return Closed(']');
    if (c == '`' && lx_.backtickIdentifiers) return Quoted('`', false);
    if (c == '$' && lx_.dollarQuotes && DollarQuote()) return;
    if (c == ':') return Colon();
    if (c == '?') {
      // The '?' is recorded and then falls through: it is no identifier start, so the scanner
      // simply moves past it.
      found_.push_back({i_, i_ + 1, {}});
    }
    // Taking a word whole changes nothing else the scanner finds, since prefixes and dollar quotes
    // look back at the character before them.
    if (words_ && IsIdentStart(c)) return Word();
    ++i_;
  }

  // Prefixes of quotes (E'', q'') look back at the letter, so a word may
  // take it.
  void Word() {
    size_t k = i_;
    while (k < s_.size() && IsIdentChar(s_[k])) ++k;
    words_->push_back(s_.substr(i_, k - i_));
    i_ = k;
  }

  // A letter that stands alone before the quote, not at the end of an
  // identifier: E'' and q''.
  bool PrefixedBy(char letter) const {
    // The letter counts only when the character before it does not continue an identifier. In
    // TYPE'x' the E follows P, so no escape string starts.
    return i_ > 0 && (s_[i_ - 1] | 0x20) == letter && (i_ < 2 || !IsIdentChar(s_[i_ - 2]));
  }
  bool EscapeString() const { return PrefixedBy('e'); }

  // q'x...x'; the closing delimiter of (, [, { and < is its partner.
  bool AlternativeQuote() {
    if (!lx_.alternativeQuotes || !PrefixedBy('q') || i_ + 1 >= s_.size()) return false;
    const char open = s_[i_ + 1];
    // In q'[it's]' the literal closes at "]'", so the quote inside stays literal. Any other
    // delimiter closes itself, as in q'!a!'.
    const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
    const char end[] = {close, '\''};
    const size_t at = s_.find(std::string_view(end, 2), i_ + 2);
    i_ = at == std::string_view::npos ? s_.size() : at + 2;
    return true;
  }

  // An identifier closed by one character, which cannot occur inside.
  void Closed(char close) {
    const size_t at = s_.find(close, i_ + 1);
    i_ = at == std::string_view::npos ? s_.size() : at + 1;
  }

  void LineComment() {
    while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
  }

  void BlockComment() {
    int depth = 0;
    while (i_ < s_.size()) {
      if (s_[i_] == '/' && At(i_ + 1) == '*' && (depth == 0 || lx_.nestedComments)) {
        ++depth;
        i_ += 2;
      } else if (s_[i_] == '*' && At(i_ + 1) == '/') {
        i_ += 2;
        if (--depth == 0) return;
      } else {
        ++i_;
      }
    }
  }

  // A literal or identifier closed by quote; a doubled quote stays inside.
  void Quoted(char quote, bool backslashEscapes) {
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (backslashEscapes && c == '\\') {
        // Skips the escaped character, so \' does not close the literal.
        i_ += 2;
      } else if (c == quote && At(i_ + 1) == quote) {
        i_ += 2;
      } else if (c == quote) {
        ++i_;
        return;
      } else {
        ++i_;
      }
    }
  }

  // $tag$ ... $tag$; answers false when the '$' opens no dollar quote.
  bool DollarQuote() {
    // A '$' directly after an identifier character opens no quote.
    if (i_ > 0 && IsIdentChar(s_[i_ - 1])) return false;
    size_t k = i_ + 1;
    // An empty tag ($$) skips this check. Otherwise the tag must be an identifier ended by '$', as
    // in $fn$.
    if (k < s_.size() && s_[k] != '$') {
      if (!IsIdentStart(s_[k])) return false;
      while (k < s_.size() && IsIdentChar(s_[k])) ++k;
      if (At(k) != '$') return false;
    }
    // The tag keeps both dollar signs, e.g. "$fn$", so the search finds the identical closing
    // form.
    const std::string_view tag = s_.substr(i_, k + 1 - i_);
    const size_t close = s_.find(tag, k + 1);
    i_ = close == std::string_view::npos ? s_.size() : close + tag.size();
    return true;
  }

  void Colon() {
    const char next = At(i_ + 1);
    // A run of colons is a cast or scope operator: in x:::y all three colons are skipped and none
    // starts a placeholder.
    if (next == ':') {
      i_ += 2;
      while (At(i_) == ':') ++i_;
      return;
    }
    // Without a closing quote this falls through. The '"' then fails the identifier test and is
    // scanned next step as a quoted identifier.
    if (next == '"') {
      const size_t close = s_.find('"', i_ + 2);
      if (close != std::string_view::npos) {
        found_.push_back({i_, close + 1, s_.substr(i_ + 2, close - i_ - 2)});
        i_ = close + 1;
        return;
      }
    }
    // Digits are identifier characters, so ":1" is a placeholder named "1".
    if (IsIdentChar(next)) {
      size_t k = i_ + 1;
      while (k < s_.size() && IsIdentChar(s_[k])) ++k;
      found_.push_back({i_, k, s_.substr(i_ + 1, k - i_ - 1)});
      i_ = k;
      return;
    }
    ++i_;
  }

  std::string_view s_;
  const SqlLexicon& lx_;
  std::vector<std::string_view>* words_;  // collected when not null
  size_t i_ = 0;
  std::vector<Placeholder> found_;
};

}  // namespace

const SqlLexicon SqlLexicon::kStandard{};

std::vector<Placeholder> FindPlaceholders(std::string_view sql, const SqlLexicon& lexicon) {
  return Scanner(sql, lexicon).Run();
}

std::vector<std::string_view> SqlWords(std::string_view sql, const SqlLexicon& lexicon) {
  std::vector<std::string_view> words;
  Scanner(sql, lexicon, &words).Run();
  return words;
}

}  // namespace velkor::dac
