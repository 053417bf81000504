/*
 * Converts text between a UTF-8 client and Windows-1251 only when the connection speaks UTF-8 and
 * the text holds a byte of 0x80 or above; otherwise the input view itself comes back. The owning
 * forms copy the result out of a local scratch.
 */
#include "dac/ClientText.h"

#include <cctype>

#include "util/Win1251.h"

namespace velkor::dac {

std::string_view ClientText::ToHost(std::string_view text, std::string& scratch) const {
  if (!utf8_ || IsAscii(text)) return text;
  Utf8ToWin1251(text, scratch);
  return scratch;
}

std::string_view ClientText::ToClient(std::string_view text, std::string& scratch) const {
  if (!utf8_ || IsAscii(text)) return text;
  Win1251ToUtf8(text, scratch);
  return scratch;
}

std::string ClientText::HostString(std::string_view text) const {
  std::string scratch;
  return std::string(ToHost(text, scratch));
}

std::string ClientText::ClientString(std::string_view text) const {
  std::string scratch;
  return std::string(ToClient(text, scratch));
}

bool ClientText::NamesWin1251(std::string_view charset) {
  std::string plain;
  for (char c : charset) {
    if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Dashes and underscores are dropped and case is folded, so "CP-1251" and "Windows_1251" both
  // match.
  return plain.empty() || plain == "win1251" || plain == "windows1251" || plain == "cp1251";
}

}  // namespace velkor::dac
