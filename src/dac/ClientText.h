// ClientText: the edge where a driver's client encoding meets the layer's
// Windows-1251 text. A driver whose client library speaks UTF-8 converts
// here, both ways; pure ASCII (numbers, dates, most names) passes through
// without a copy, and a scratch string that is reused converts without
// allocating. A character Windows-1251 lacks becomes "?" (util/Win1251.h):
// a read never fails on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velkor::dac {

// Whether every byte is below 0x80; eight bytes at a time.
inline bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

class ClientText {
 public:
  explicit ClientText(bool utf8 = false) : utf8_(utf8) {}

  // Whether the client side speaks UTF-8 (else Windows-1251 as it is).
  bool Utf8() const { return utf8_; }

  // Client text as Windows-1251: a view of text itself, or of scratch.
  std::string_view ToHost(std::string_view text, std::string& scratch) const;
  // Windows-1251 text as the client's: a view of text itself, or of scratch.
  std::string_view ToClient(std::string_view text, std::string& scratch) const;
  // Owning forms, for names and messages.
  std::string HostString(std::string_view text) const;
  std::string ClientString(std::string_view text) const;

  // Whether a "Charset" option value asks for Windows-1251 (an empty value
  // does: it is the host's own code page).
  static bool NamesWin1251(std::string_view charset);

 private:
  bool utf8_;
};

}  // namespace velkor::dac
