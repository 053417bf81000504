/*
 * Converts between Windows-1251 and UTF-8. The constructor asks iconv once for the UTF-8 form of
 * each byte from 0x80 to 0xFF. It fills a by-byte table for the forward direction and a list of
 * (code point, byte) pairs for the reverse, sorted for binary search. Get hands out one shared
 * instance, built on first use. UTF-8 is decoded and checked here rather than by iconv, so
 * malformed input is refused instead of guessed.
 */
#include "Cp1251.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace velkor::shell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The code point of one UTF-8 sequence at text[at]; advances at past it.
// Answers false for bytes that are not UTF-8 (overlong forms, surrogates
// and cut sequences included).
bool DecodeUtf8(std::string_view text, size_t& at, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte gives the number of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
  // two, 11110xxx three. A continuation byte, or 0xF8 and above, as lead gives -1; for example
  // 0xD0 >> 5 is 6, so one.
  const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
  // Every continuation byte must be present: with two expected and only the lead and one more
  // left, the sequence is cut.
  if (extra < 0 || text.size() - at <= static_cast<size_t>(extra)) return false;
  // Keeps the lead's payload bits: 0x3F >> 1 is 0x1F for two bytes, 0x0F for three, 0x07 for four.
  cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
  for (size_t k = 1; k <= static_cast<size_t>(extra); ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  // The smallest code point each length may carry; anything below it is an overlong form, such as
  // C0 80 for 0.
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  // at moves only when the sequence is accepted.
  at += static_cast<size_t>(extra) + 1;
  return true;
}

char32_t CodePointOf(std::string_view utf8) {
  size_t at = 0;
  char32_t cp = 0;
  // Answers 0 unless the text is exactly one valid sequence.
  return DecodeUtf8(utf8, at, cp) && at == utf8.size() ? cp : 0;
}

}  // namespace

const Cp1251& Cp1251::Get() {
  static const Cp1251 codec;
  return codec;
}

Cp1251::Cp1251() {
  // The lower half maps to itself.
  for (int b = 0; b < 0x80; ++b) utf8_[static_cast<size_t>(b)] = std::string(1, static_cast<char>(b));
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  for (int b = 0x80; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inp = &in;
    char* outp = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    std::string& text = utf8_[static_cast<size_t>(b)];
    // A failed iconv_open, or a byte iconv cannot map, gives U+FFFD and no reverse entry, so
    // FromUtf8 never produces that byte.
    if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) {
      text.assign(out, static_cast<size_t>(outp - out));
      back_.emplace_back(CodePointOf(text), static_cast<unsigned char>(b));
    } else {
      text = kReplacement;
    }
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  std::sort(back_.begin(), back_.end());
}

std::string_view Cp1251::Utf8Of(unsigned char byte) const { return utf8_[byte]; }

void Cp1251::AppendUtf8(std::string& out, std::string_view text) const {
  size_t plain = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (b < 0x80) continue;
    // Copies the run of ASCII bytes before this byte in one append, then this byte's UTF-8 form.
    out.append(text, plain, k - plain);
    out.append(utf8_[b]);
    plain = k + 1;
  }
  out.append(text, plain);
}

std::string Cp1251::ToUtf8(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  AppendUtf8(out, text);
  return out;
}

std::string Cp1251::FromUtf8(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      out.push_back(text[at++]);
      continue;
    }
    const size_t start = at;
    char32_t cp = 0;
    if (!DecodeUtf8(text, at, cp)) {
      throw std::runtime_error("the input is not UTF-8 (byte " + std::to_string(start + 1) + ")");
    }
    // Pairing the code point with byte 0 finds the first entry for that code point, since no pair
    // with it sorts lower.
    const auto found = std::lower_bound(back_.begin(), back_.end(), std::make_pair(cp, static_cast<unsigned char>(0)));
    if (found == back_.end() || found->first != cp) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      throw std::runtime_error("the character " + std::string(text.substr(start, at - start)) + " (" + name +
                               ") has no Windows-1251 form");
    }
    out.push_back(static_cast<char>(found->second));
  }
  return out;
}

}  // namespace velkor::shell
