/*
 * Converts between Windows-1251 bytes and UTF-16 or UTF-8, and compares and searches 8-bit text
 * without regard to case. Bytes below 0x80 map to themselves, and 0xC0 to 0xFF map to one
 * contiguous run of units. Bytes 0x80 to 0xBF go through kHighUnits, and its sorted inverse
 * kHighBytes serves the way back. Case folding, comparison and search all read the compile-time
 * kCase tables. A unit with no byte becomes '?'.
 */
#include "util/Win1251.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace velkor {

namespace {

// UTF-16 units of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F.
// 0x98, undefined in the code page, stands for U+0098.
constexpr std::array<char16_t, 64> kHighUnits = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

constexpr char16_t kCyrillicFirst = 0x0410;
constexpr uint8_t kCyrillicFirstByte = 0xC0;

using UnitByte = std::pair<char16_t, uint8_t>;

// kHighUnits inverted and sorted by unit, for a binary search.
constexpr std::array<UnitByte, 64> kHighBytes = [] {
  // Each entry pairs a unit with the byte it came from. std::sort orders by unit and then by byte,
  // so lower_bound can find a unit.
  std::array<UnitByte, 64> r{};
  for (size_t i = 0; i < r.size(); ++i) r[i] = {kHighUnits[i], static_cast<uint8_t>(0x80 + i)};
  std::sort(r.begin(), r.end());
  return r;
}();

// Lower-case byte, upper-case byte of the letter pairs outside a-z and
// 0xE0-0xFF / 0xC0-0xDF.
constexpr std::array<std::pair<uint8_t, uint8_t>, 15> kExtraPairs = {{{0xB8, 0xA8},
                                                                      {0x90, 0x80},
                                                                      {0x83, 0x81},
                                                                      {0x9A, 0x8A},
                                                                      {0x9C, 0x8C},
                                                                      {0x9D, 0x8D},
                                                                      {0x9E, 0x8E},
                                                                      {0x9F, 0x8F},
                                                                      {0xA2, 0xA1},
                                                                      {0xBC, 0xA3},
                                                                      {0xB4, 0xA5},
                                                                      {0xBA, 0xAA},
                                                                      {0xB3, 0xB2},
                                                                      {0xBF, 0xAF},
                                                                      {0xBE, 0xBD}}};

struct CaseTables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
};

// Every byte starts as its own image. Then the ASCII letters, each byte from 0xE0 to 0xFF with the
// byte 0x20 below it, and the extra pairs are linked. Bytes without a pair stay unchanged in both
// tables.
constexpr CaseTables kCase = [] {
  CaseTables t;
  for (int b = 0; b < 256; ++b) {
    t.upper[b] = static_cast<uint8_t>(b);
    t.lower[b] = static_cast<uint8_t>(b);
  }
  auto pair = [&t](int lower, int upper) {
    t.upper[lower] = static_cast<uint8_t>(upper);
    t.lower[upper] = static_cast<uint8_t>(lower);
  };
  for (int i = 0; i < 26; ++i) pair('a' + i, 'A' + i);
  for (int i = 0; i < 32; ++i) pair(0xE0 + i, 0xC0 + i);
  for (auto [lower, upper] : kExtraPairs) pair(lower, upper);
  return t;
}();

// Collation weight of a byte: its upper-case image, except that Ё sorts
// right after Е and before Ж.
constexpr uint8_t kUpperYo = 0xA8;
constexpr uint8_t kUpperYe = 0xC5;

// Doubling leaves the odd weights free for Ё: Е weighs 0xC5 * 2 = 394, Ё weighs 395 and Ж weighs
// 396.
int Weight(uint8_t b) {
  const uint8_t u = kCase.upper[b];
  return u == kUpperYo ? kUpperYe * 2 + 1 : u * 2;
}

// Null compares as empty. Only byte 0 weighs 0, so once the weights agree and a has ended, b has
// ended too. A shorter string sorts first because its ending zero weighs less than any byte.
int CompareUpTo(const char* a, const char* b, size_t limit) {
  a = a ? a : "";
  b = b ? b : "";
  for (size_t i = 0; i < limit; ++i) {
    const int wa = Weight(static_cast<uint8_t>(a[i]));
    const int wb = Weight(static_cast<uint8_t>(b[i]));
    if (wa != wb) return wa < wb ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// One code point of UTF-8 at s[i]; advances i. Answers -1 for a malformed
// sequence, after which i stands on the byte after its first byte.
int32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto byte = [&s](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  int extra;
  int32_t cp;
  int32_t min;
  // Leads 0xC0, 0xC1 and those above 0xF4 are refused at once, and min rejects overlong longer
  // forms. Example: E2 82 AC builds cp 0x2, then 0x82, then 0x20AC.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // This is tested before the loop, so no continuation byte is read past the end.
  if (s.size() - i < static_cast<size_t>(extra)) return -1;
  for (int k = 0; k < extra; ++k) {
    const uint8_t c = byte(i + k);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += extra;
  return cp;
}

// A char16_t is at most 0xFFFF, which takes at most three bytes; this is why Win1251ToUtf8
// reserves three per input byte.
void AppendUtf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

char16_t Win1251ToWideChar(uint8_t b) {
  if (b < 0x80) return b;
  if (b >= kCyrillicFirstByte) return static_cast<char16_t>(kCyrillicFirst + (b - kCyrillicFirstByte));
  return kHighUnits[b - 0x80];
}

uint8_t WideCharToWin1251(char16_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  if (c >= kCyrillicFirst && c < kCyrillicFirst + 64) return static_cast<uint8_t>(kCyrillicFirstByte + (c - kCyrillicFirst));
  // With byte 0 in the key, lower_bound lands on the first entry whose unit is c or greater.
  const auto it = std::lower_bound(kHighBytes.begin(), kHighBytes.end(), UnitByte{c, 0});
  if (it != kHighBytes.end() && it->first == c) return it->second;
  return static_cast<uint8_t>('?');
}

// Stops at Count or before a zero unit and writes no terminator. The answer is the number of bytes
// written.
int WideToWin1251(const char16_t* S, char* Buffer, int Count) {
  if (!S || !Buffer) return 0;
  int n = 0;
  for (; n < Count && S[n] != 0; ++n) Buffer[n] = static_cast<char>(WideCharToWin1251(S[n]));
  return n;
}

int Win1251ToWide(const char* P, char16_t* Buffer, int Count) {
  if (!P || !Buffer) return 0;
  int n = 0;
  for (; n < Count && P[n] != 0; ++n) Buffer[n] = Win1251ToWideChar(static_cast<uint8_t>(P[n]));
  return n;
}

uint8_t UpperWin1251(uint8_t b) { return kCase.upper[b]; }
uint8_t LowerWin1251(uint8_t b) { return kCase.lower[b]; }

int CompareTextWin1251(const char* A, const char* B) { return CompareUpTo(A, B, SIZE_MAX); }

int CompareTextWin1251(const char* A, const char* B, int N) {
  return N <= 0 ? 0 : CompareUpTo(A, B, static_cast<size_t>(N));
}

// Answers the first match in Text, or nullptr. Once Text runs out mid-match, no later start can
// fit either.
const char* StrPosWin1251(const char* Needle, const char* Text, bool CaseIgnore) {
  if (!Needle || !Text || Needle[0] == 0) return nullptr;
  const auto same = [CaseIgnore](char a, char b) {
    return CaseIgnore ? kCase.upper[static_cast<uint8_t>(a)] == kCase.upper[static_cast<uint8_t>(b)] : a == b;
  };
  for (const char* start = Text; *start; ++start) {
    size_t k = 0;
    while (Needle[k] && start[k] && same(Needle[k], start[k])) ++k;
    if (Needle[k] == 0) return start;
    if (start[k] == 0) return nullptr;
  }
  return nullptr;
}

std::u16string CharsToString(const char* P) { return P ? Win1251ToU16(P) : std::u16string(); }

// One unit per byte; a zero byte inside the view is converted rather than ending it.
std::u16string Win1251ToU16(std::string_view s) {
  std::u16string r(s.size(), u'\0');
  for (size_t i = 0; i < s.size(); ++i) r[i] = Win1251ToWideChar(static_cast<uint8_t>(s[i]));
  return r;
}

std::string U16ToWin1251(std::u16string_view s) {
  std::string r(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) r[i] = static_cast<char>(WideCharToWin1251(s[i]));
  return r;
}

std::string Utf8ToWin1251(std::string_view s) {
  std::string r;
  Utf8ToWin1251(s, r);
  return r;
}

std::string Win1251ToUtf8(std::string_view s) {
  std::string r;
  Win1251ToUtf8(s, r);
  return r;
}

void Utf8ToWin1251(std::string_view s, std::string& out) {
  // Never longer than the input: each code point gives one byte.
  out.resize(s.size());
  size_t n = 0;
  // ASCII is copied directly. A malformed sequence, or a code point above 0xFFFF, becomes one '?'.
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<uint8_t>(s[i]);
    if (lead < 0x80) {
      out[n++] = static_cast<char>(lead);
      ++i;
      continue;
    }
    const int32_t cp = DecodeUtf8(s, i);
    out[n++] = static_cast<char>(cp < 0 || cp > 0xFFFF ? '?' : WideCharToWin1251(static_cast<char16_t>(cp)));
  }
  out.resize(n);
}

void Win1251ToUtf8(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size() * 3);
  for (char c : s) AppendUtf8(out, Win1251ToWideChar(static_cast<uint8_t>(c)));
}

// Zero bytes do not end this comparison, unlike in CompareTextWin1251.
bool SameTextWin1251(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return kCase.upper[static_cast<uint8_t>(x)] == kCase.upper[static_cast<uint8_t>(y)];
         });
}

}  // namespace velkor
