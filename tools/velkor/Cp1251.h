// Windows-1251, the module's text, and UTF-8, the terminal's. The upper
// half of the code page is read once from the C library's converter, so
// the shell carries no table of its own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::shell {

class Cp1251 {
 public:
  static const Cp1251& Get();

  // Appends the UTF-8 form of Windows-1251 text (a byte the code page
  // leaves undefined becomes U+FFFD).
  void AppendUtf8(std::string& out, std::string_view text) const;
  std::string ToUtf8(std::string_view text) const;
  // The UTF-8 form of one byte.
  std::string_view Utf8Of(unsigned char byte) const;

  // The Windows-1251 form of UTF-8 text. Throws std::runtime_error for
  // bytes that are not UTF-8 and for a character the code page lacks: a
  // statement must never reach the database with a character replaced.
  std::string FromUtf8(std::string_view text) const;

 private:
  Cp1251();
  std::array<std::string, 256> utf8_;                  // by byte
  std::vector<std::pair<char32_t, unsigned char>> back_;  // upper half, by code point
};

}  // namespace velkor::shell
