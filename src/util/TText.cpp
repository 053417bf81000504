/*
 * Implements TText over one store that starts on a caller's buffer or on none and moves to the
 * heap inside Reserve; each append reserves room for its bytes and the terminator, then writes and
 * re-terminates. Numbers, floats, dates and GUIDs are formatted by hand into Windows-1251 bytes,
 * Format interprets a small pattern language over TVarRec values, and the parsers answer a default
 * instead of raising. Pointers into the store, including the views a TVarRec takes of a text, go
 * stale when Reserve replaces the store.
 */
#include "util/TText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "util/DayNumber.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor {

namespace {

// Two digit characters for each value 0 to 99, so WriteDecimal emits two digits per division: pair
// 42 sits at indexes 84 and 85.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> r{};
  for (int i = 0; i < 100; ++i) {
    r[2 * i] = static_cast<char>('0' + i / 10);
    r[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return r;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";
// The float text uses a comma where to_chars writes a point.
constexpr uint8_t kDecimalSeparator = ',';

// Writes the decimal digits of v backwards so that they end at end; answers
// the address of the first digit.
char* WriteDecimal(uint64_t v, char* end) {
  // Example: 12345 writes 45, then 23, then the single 1, leaving "12345" just before end.
  while (v >= 100) {
    const size_t i = static_cast<size_t>(v % 100) * 2;
    v /= 100;
    *--end = kDigitPairs[i + 1];
    *--end = kDigitPairs[i];
  }
  if (v >= 10) {
    const size_t i = static_cast<size_t>(v) * 2;
    *--end = kDigitPairs[i + 1];
    *--end = kDigitPairs[i];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Appends v with at least width digits (leading zeros).
void AddPadded(TText& t, int32_t v, int width) {
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = WriteDecimal(static_cast<uint64_t>(v), end);
  while (end - p < width) *--p = '0';
  t.Add(std::string_view(p, static_cast<size_t>(end - p)));
}

// DD.MM.YYYY of a valid day number.
void AddDayText(TText& t, int32_t day) {
  const CivilDate d = CivilDateOf(day);
  AddPadded(t, d.day, 2);
  t.AddByte('.');
  AddPadded(t, d.month, 2);
  t.AddByte('.');
  AddPadded(t, d.year, 4);
}

// HH:MM:SS of milliseconds since midnight.
void AddTimeText(TText& t, int32_t msOfDay) {
  // Milliseconds are truncated, so 45296789 ms prints 12:34:56.
  const int32_t seconds = msOfDay / 1000;
  AddPadded(t, seconds / 3600, 2);
  t.AddByte(':');
  AddPadded(t, seconds / 60 % 60, 2);
  t.AddByte(':');
  AddPadded(t, seconds % 60, 2);
}

// A view ends at its first zero unit; without one it is kept whole.
std::u16string_view UpToZero(std::u16string_view s) { return s.substr(0, s.find(u'\0')); }
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

int32_t Size32(size_t n) {
  // One below the int32 maximum, leaving room for the terminator.
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1)) {
    throw Error("text of " + std::to_string(n) + " bytes is too long");
  }
  return static_cast<int32_t>(n);
}

// Bytes from p up to Count or the first zero byte; Count <= 0: to the zero.
int32_t BoundedLength(const char* p, int32_t Count) {
  if (!p) return 0;
  // With a positive Count the scan never reads past Count bytes, so p need not be terminated.
  if (Count <= 0) return Size32(std::strlen(p));
  int32_t n = 0;
  while (n < Count && p[n] != 0) ++n;
  return n;
}

// Fixed form of the 15 significant digits of v (v finite, not zero, and at
// least 1e-4 in magnitude so that they fit into 18 decimals).
size_t WriteSignificantFixed(double v, char* out) {
  char sci[32];
  // Scientific with 14 decimals gives one digit, a point, 14 digits, 'e' and the exponent, which
  // is the value rounded to 15 significant digits.
  const auto sr = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
  const char* p = sci;
  char* o = out;
  if (*p == '-') *o++ = *p++;
  char digits[15];
  digits[0] = *p++;
  ++p;  // the point
  std::memcpy(digits + 1, p, 14);
  p += 15;  // 14 digits and the 'e'
  if (*p == '+') ++p;
  int exp = 0;
  std::from_chars(p, sr.ptr, exp);
  if (exp >= 0) {
    // 123.456 gives digits 123456000000000 and exponent 2: "123", then ".456000000000", whose
    // zeros AddFloatText trims. From exponent 14 up no point is written and places past the 15th
    // digit are zeros.
    for (int i = 0; i <= exp; ++i) *o++ = i < 15 ? digits[i] : '0';
    if (exp < 14) {
      *o++ = '.';
      for (int i = exp + 1; i < 15; ++i) *o++ = digits[i];
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    // 0.00123 has exponent -3: "0.", two zeros, then the 15 digits.
    for (int i = -1; i > exp; --i) *o++ = '0';
    for (int i = 0; i < 15; ++i) *o++ = digits[i];
  }
  return static_cast<size_t>(o - out);
}

// The float text: fixed notation with 18 decimals after rounding to 15
// significant digits, trailing zeros and a bare separator removed, and a
// comma as the separator. Written without the C locale, so the host's
// locale neither matters nor changes.
void AddFloatText(TText& t, double v) {
  if (std::isnan(v)) return t.Add(std::string_view("NAN"));
  if (std::isinf(v)) return t.Add(std::string_view(v < 0 ? "-INF" : "INF"));
  if (v == 0) return t.AddByte('0');
  char buf[352];
  size_t n;
  // Below 1e-4 the digits come from fixed notation with 18 decimals, rounded at the 18th place
  // rather than to 15 significant digits.
  if (std::fabs(v) >= 1e-4) {
    n = WriteSignificantFixed(v, buf);
  } else {
    n = static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 18).ptr - buf);
  }
  std::string_view s(buf, n);
  if (s.find('.') != std::string_view::npos) {
    // A point is present, so find_last_not_of never fails here; "2.500" becomes "2.5" and "3.000"
    // becomes "3".
    s.remove_suffix(s.size() - 1 - s.find_last_not_of('0'));
    if (s.back() == '.') s.remove_suffix(1);
  }
  // A tiny negative value prints as "-0.000000000000000000", which the trimming leaves as "-0".
  if (s == "-0") s = "0";
  for (char c : s) t.AddByte(c == '.' ? kDecimalSeparator : static_cast<uint8_t>(c));
}

void AddValue(TText& t, const TVarRec& v) {
  switch (v.kind()) {
    case TVarRec::Kind::Int32:
    case TVarRec::Kind::Int64:
      // Both integer kinds go through the 64-bit decimal writer.
      return t.Add(v.integer());
    case TVarRec::Kind::Boolean:
      return t.AddByte(v.integer() ? '1' : '0');
    case TVarRec::Kind::Char:
      // Char holds the byte itself, written without conversion.
      return t.AddByte(static_cast<uint8_t>(v.integer()));
    case TVarRec::Kind::Extended:
      return AddFloatText(t, v.extended());
    case TVarRec::Kind::Currency:
      // Currency 12345 becomes 1.2345, written "1,2345".
      return AddFloatText(t, static_cast<double>(v.integer()) / 10000.0);
    case TVarRec::Kind::Chars:
      return t.Add(UpToZero(v.chars()));
    case TVarRec::Kind::WideChar:
      return t.AddByte(WideCharToWin1251(static_cast<char16_t>(v.integer())));
    case TVarRec::Kind::WideChars:
      return t.Add(v.wide());
    case TVarRec::Kind::Nothing:
      return;
  }
}

uint8_t PatternByte(char c) { return static_cast<uint8_t>(c); }
uint8_t PatternByte(char16_t c) { return WideCharToWin1251(c); }

// The pattern language of Format: %d, %f and %s take the next value by the
// value rules, any other letter after % skips it; \x writes x.
template <class Char>
void AddPattern(TText& t, std::basic_string_view<Char> f, std::initializer_list<TVarRec> values) {
  f = UpToZero(f);
  size_t arg = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    const Char c = f[i];
    if (c == '%' || c == '\\') {
      // A trailing % or backslash ends the output without being written.
      if (++i == f.size()) return;
      if (c == '\\') {
        t.AddByte(PatternByte(f[i]));
      } else if (arg < values.size()) {
        const Char x = f[i];
        // Example: "%d-%x-%s" with 1, 2 and "a" gives "1--a".
        if (x == 'd' || x == 'f' || x == 's') AddValue(t, values.begin()[arg]);
        ++arg;
      }
    } else {
      t.AddByte(PatternByte(c));
    }
  }
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "$hex" or "-$hex": blanks before the digits, no sign after the "$"; the
// digits must fit the unsigned width and are taken as two's complement.
template <class T>
bool ParseHex(const char* p, T& out) {
  using U = std::make_unsigned_t<T>;
  // Steps over the "$" or "-$" that TextToIntegerDef found before calling.
  const bool negative = *p == '-';
  p += negative ? 2 : 1;
  while (IsCSpace(*p)) ++p;
  U v = 0;
  const char* first = p;
  for (int d; (d = HexValue(*p)) >= 0; ++p) {
    // Refuses a digit that would shift bits out of U.
    if (v > (std::numeric_limits<U>::max() >> 4)) return false;
    v = static_cast<U>((v << 4) | static_cast<U>(d));
  }
  // No digits, or anything after them, trailing blanks included, fails.
  if (p == first || *p != 0) return false;
  // Negation happens in the unsigned type: for int32 both "$FFFFFFFF" and "-$1" give -1.
  out = static_cast<T>(negative ? static_cast<U>(U{0} - v) : v);
  return true;
}

// Blanks, one sign, base-10 digits, nothing after them, within T's range.
template <class T>
bool ParseDecimal(const char* p, T& out) {
  using U = std::make_unsigned_t<T>;
  while (IsCSpace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The limit allows one more for a negative number, so "-2147483648" fits int32 and "2147483648"
  // does not.
  const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  U v = 0;
  const char* first = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const U d = static_cast<U>(*p - '0');
    // Same test as v * 10 + d > limit, without overflowing U.
    if (v > (limit - d) / 10) return false;
    v = static_cast<U>(v * 10 + d);
  }
  if (p == first || *p != 0) return false;
  out = static_cast<T>(negative ? static_cast<U>(U{0} - v) : v);
  return true;
}

template <class T>
T TextToIntegerDef(const char* P, T Default) {
  if (!P) return Default;
  T v{};
  // Hex is recognised only at the first byte, so blanks before "$" make the decimal parse fail and
  // answer Default.
  const bool hex = P[0] == '$' || (P[0] == '-' && P[1] == '$');
  return (hex ? ParseHex(P, v) : ParseDecimal(P, v)) ? v : Default;
}

}  // namespace

// The record views the text's bytes in place, so the text must not change or grow while the record
// is in use.
TVarRec::TVarRec(const TText& v) : kind_(Kind::Chars) { chars_ = v.View(); }

TText::~TText() = default;

void TText::Init(char* Buffer, int32_t Size) {
  // Any owned store is freed and the content dropped; with no buffer the text has no store until
  // its first append.
  owned_.reset();
  length_ = 0;
  if (Buffer && Size > 0) {
    head_ = Buffer;
    capacity_ = Size;
    head_[0] = 0;
  } else {
    head_ = nullptr;
    capacity_ = 0;
  }
}

void TText::Clear() {
  length_ = 0;
  if (head_) head_[0] = 0;
  // The store and its capacity are kept; only the length, the terminator and the tag change.
  tag_ = 2;
}

void TText::SetSpaces(int32_t Count) {
  if (Count < 0) return;
  Clear();
  // Reserve runs even for Count 0, so a store exists before the terminator is written.
  Reserve(Count);
  std::memset(head_, ' ', static_cast<size_t>(Count));
  length_ = Count;
  head_[length_] = 0;
}

uint8_t TText::ByteAt(int32_t Position) const {
  // Out-of-range positions, the terminator's included, read as 0.
  return Position >= 0 && Position < length_ ? static_cast<uint8_t>(head_[Position]) : 0;
}

void TText::Reserve(int32_t n) {
  // The + 1 keeps room for the terminator; int64 arithmetic lets the check below see sums past the
  // int32 range.
  const int64_t need = static_cast<int64_t>(length_) + n + 1;
  if (need <= capacity_) return;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (need > kMax) throw Error("text of " + std::to_string(need - 1) + " bytes is too long");
  // Leaving a caller's buffer or the empty state allocates exactly need, an owned store doubles:
  // 10 bytes into an empty text give an 11-byte store, then 5 more need 16 and get 32.
  const int64_t size = owned_ ? std::min(need * 2, kMax) : need;
  auto store = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  if (head_) {
    // Copies the terminator too, so the new store is terminated before the caller appends.
    std::memcpy(store.get(), head_, static_cast<size_t>(length_) + 1);
  } else {
    store[0] = 0;
  }
  owned_ = std::move(store);
  head_ = owned_.get();
  capacity_ = static_cast<int32_t>(size);
}

void TText::AddBytes(const char* p, int32_t n) {
  if (n <= 0) return;
  // p may point into this text's own store, which Reserve may replace.
  const bool inside = head_ && std::less_equal<const char*>()(head_, p) && std::less<const char*>()(p, head_ + capacity_);
  const ptrdiff_t offset = inside ? p - head_ : 0;
  Reserve(n);
  // Reserve may have freed the old owned store, so p is rebuilt from its offset in the new one.
  if (inside) p = head_ + offset;
  // memmove, since the source may lie inside the same store and overlap the target.
  std::memmove(head_ + length_, p, static_cast<size_t>(n));
  length_ += n;
  head_[length_] = 0;
}

void TText::Add(const TText& Text) { AddBytes(Text.head_, Text.length_); }

void TText::Add(const char* Bytes, int32_t Count) { AddBytes(Bytes, BoundedLength(Bytes, Count)); }

void TText::AddByte(uint8_t B) {
  Reserve(1);
  head_[length_++] = static_cast<char>(B);
  head_[length_] = 0;
}

void TText::AddCR() { AddBytes("\r\n", 2); }

void TText::Add(std::u16string_view S) {
  S = UpToZero(S);
  const int32_t n = Size32(S.size());
  if (n == 0) return;
  Reserve(n);
  // One byte per UTF-16 unit, so the reserved count is exact.
  for (char16_t c : S) head_[length_++] = static_cast<char>(WideCharToWin1251(c));
  head_[length_] = 0;
}

void TText::Add(int32_t I) { Add(static_cast<int64_t>(I)); }

void TText::Add(int64_t I) {
  char buf[24];
  char* end = buf + sizeof buf;
  // Negating in uint64 keeps the magnitude of INT64_MIN, 9223372036854775808, which int64 cannot
  // hold.
  const uint64_t magnitude = I < 0 ? uint64_t{0} - static_cast<uint64_t>(I) : static_cast<uint64_t>(I);
  char* p = WriteDecimal(magnitude, end);
  if (I < 0) *--p = '-';
  AddBytes(p, static_cast<int32_t>(end - p));
}

// The format argument is not used.
void TText::Add(double F, const char16_t*) { AddFloatText(*this, F); }

void TText::Add(std::initializer_list<TVarRec> Values) {
  for (const TVarRec& v : Values) AddValue(*this, v);
}

void TText::Format(std::u16string_view F, std::initializer_list<TVarRec> Values, bool ClearBefore) {
  if (ClearBefore) Clear();
  AddPattern(*this, F, Values);
}

void TText::Format(std::string_view F, std::initializer_list<TVarRec> Values, bool ClearBefore) {
  if (ClearBefore) Clear();
  AddPattern(*this, F, Values);
}

void TText::AddDate(int32_t Day) {
  // Day 0 appends nothing, while negative valid days do print.
  if (Day == 0 || !IsValidDayNumber(Day)) return;
  AddDayText(*this, Day);
}

void TText::AddDateTime(double T, const char16_t*) {
  DayAndTime t{};
  if (!SplitDateTime(T, t)) return;
  AddDayText(*this, t.day);
  // A time that rounds to midnight is left out; a fraction of 0.5 adds " 12:00:00" after the date.
  if (t.msOfDay == 0) return;
  AddByte(' ');
  AddTimeText(*this, t.msOfDay);
}

void TText::AddShortDate(double T) {
  DayAndTime t{};
  if (SplitDateTime(T, t)) AddDayText(*this, t.day);
}

void TText::AddLongTime(double T) {
  DayAndTime t{};
  if (SplitDateTime(T, t)) AddTimeText(*this, t.msOfDay);
}

void TText::AddTime(double T) { AddDateTime(T); }

int32_t TText::Copy(const TText& Source, int32_t Offset, int32_t Count) {
  // Count <= 0 copies to the end: Source "abcdef", Offset 2, Count 3 appends "cde" and answers 3.
  // Source may be this text, which AddBytes handles.
  if (Offset < 0 || Offset >= Source.length_) return 0;
  int32_t n = Source.length_ - Offset;
  if (Count > 0 && Count < n) n = Count;
  AddBytes(Source.head_ + Offset, n);
  return n;
}

void TText::CopyTill(const TText& Source, uint8_t B, bool ClearBefore) {
  if (ClearBefore) Clear();
  const int32_t at = Source.Pos(B);
  // Without B the whole source is copied.
  AddBytes(Source.head_, at < 0 ? Source.length_ : at);
}

int32_t TText::CopyFrom(const TText& Source, uint8_t B, bool ClearBefore) {
  if (ClearBefore) Clear();
  const int32_t at = Source.Pos(B);
  if (at < 0) return -1;
  // The bytes after the first B; 0 of them when B is the last byte.
  const int32_t n = Source.length_ - at - 1;
  AddBytes(Source.head_ + at + 1, n);
  return n;
}

void TText::Assign(std::u16string_view S) {
  Clear();
  Add(S);
}

// The source may be this text's own content: it is moved, not cleared first.
void TText::Assign(const char* Bytes, int32_t Size) {
  const int32_t n = BoundedLength(Bytes, Size);
  // Only the length is reset and no terminator written, so the source bytes survive until AddBytes
  // moves them to the front.
  length_ = 0;
  tag_ = 2;
  AddBytes(Bytes, n);
  // AddBytes returns early for an empty source, so the emptied text is terminated here.
  if (head_) head_[length_] = 0;
}

void TText::Assign(const char* P) { Assign(P, 0); }

void TText::Assign(int32_t I) {
  Clear();
  Add(I);
}

void TText::Assign(int64_t I) {
  Clear();
  Add(I);
}

void TText::Assign(double F) {
  Clear();
  AddFloatText(*this, F);
}

void TText::Assign(const GUID& G) {
  Clear();
  char s[38];
  const auto hex = [&s](int at, uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[at + i] = kHexDigits[v & 0xF];
  };
  s[0] = '{';
  hex(1, G.Data1, 8);
  s[9] = '-';
  hex(10, G.Data2, 4);
  s[14] = '-';
  hex(15, G.Data3, 4);
  s[19] = '-';
  // The first two bytes of Data4 sit before the dash at 24, the other six after it: positions 20
  // and 22, then 25 to 35.
  for (int i = 0; i < 8; ++i) hex(i < 2 ? 20 + 2 * i : 21 + 2 * i, G.Data4[i], 2);
  s[24] = '-';
  s[37] = '}';
  // 38 bytes with no terminator in s; AddBytes writes it.
  AddBytes(s, sizeof s);
}

int32_t TText::Clip(int32_t Offset, int32_t Count) {
  if (Offset < 0 || Offset >= length_) return 0;
  int32_t n = length_ - Offset;
  // "abcdef" clipped at Offset 2, Count 3 becomes "cde"; an out-of-range Offset leaves the text
  // unchanged and answers 0.
  if (Count > 0 && Count < n) n = Count;
  std::memmove(head_, head_ + Offset, static_cast<size_t>(n));
  length_ = n;
  head_[length_] = 0;
  return n;
}

void TText::ClipTill(uint8_t B) {
  const int32_t at = Pos(B);
  // The text is cut before the first B only when B occurs after the first byte; otherwise it is
  // unchanged.
  if (at <= 0) return;
  length_ = at;
  head_[length_] = 0;
}

void TText::ClipFrom(uint8_t B) {
  const int32_t at = Pos(B);
  if (at == length_ - 1) return;
  // Keeps the bytes after the first B; without B the text becomes empty.
  const int32_t n = at < 0 ? 0 : length_ - at - 1;
  if (n > 0) std::memmove(head_, head_ + at + 1, static_cast<size_t>(n));
  length_ = n;
  if (head_) head_[length_] = 0;
}

int32_t TText::Pos(uint8_t B) const {
  // A zero byte is never found, since it is the terminator's value.
  if (B == 0 || length_ == 0) return -1;
  const void* at = std::memchr(head_, B, static_cast<size_t>(length_));
  return at ? static_cast<int32_t>(static_cast<const char*>(at) - head_) : -1;
}

char* TText::Scan(uint8_t B) const {
  const int32_t at = Pos(B);
  // The pointer is into the store and goes stale when the text grows.
  return at < 0 ? nullptr : head_ + at;
}

int32_t TText::Pos(std::u16string_view S, bool CaseIgnore) const {
  const std::string needle = U16ToWin1251(UpToZero(S));
  // An empty needle, or one longer than the text, is never found; otherwise each start offset is
  // tried in turn and the first match answered.
  if (needle.empty() || needle.size() > static_cast<size_t>(length_)) return -1;
  const std::string_view text = View();
  for (size_t start = 0; start + needle.size() <= text.size(); ++start) {
    const std::string_view candidate = text.substr(start, needle.size());
    if (CaseIgnore ? SameTextWin1251(candidate, needle) : candidate == needle) return static_cast<int32_t>(start);
  }
  return -1;
}

bool TText::Equal(std::u16string_view S) const {
  S = UpToZero(S);
  if (S.size() != static_cast<size_t>(length_)) return false;
  for (size_t i = 0; i < S.size(); ++i) {
    // Always case-insensitive: both sides are uppercased in Windows-1251 after each unit of S is
    // converted.
    if (UpperWin1251(static_cast<uint8_t>(head_[i])) != UpperWin1251(WideCharToWin1251(S[i]))) return false;
  }
  return true;
}

int32_t TText::StringIndex(std::initializer_list<std::u16string_view> A) const {
  int32_t i = 0;
  for (std::u16string_view s : A) {
    if (Equal(s)) return i;
    ++i;
  }
  return -1;
}

void TText::Upper() {
  for (int32_t i = 0; i < length_; ++i) head_[i] = static_cast<char>(UpperWin1251(static_cast<uint8_t>(head_[i])));
}

void TText::Lower() {
  for (int32_t i = 0; i < length_; ++i) head_[i] = static_cast<char>(LowerWin1251(static_cast<uint8_t>(head_[i])));
}

std::u16string TText::AsString() const { return Win1251ToU16(View()); }
// With no store head_ is null, which the parsers answer with the default.
int32_t TText::AsInteger() const { return TextToIntDef(head_, 0); }
int64_t TText::AsInt64() const { return TextToInt64Def(head_, 0); }
double TText::AsFloat() const { return TextToFloatDef(head_, 0.0); }

bool TText::GetGUID(GUID& G) const {
  // Cleared first, so a failed parse leaves no partial value.
  G = GUID{};
  if (length_ != 38 || head_[0] != '{' || head_[37] != '}') return false;
  uint8_t bytes[16];
  int nibbles = 0;
  for (int i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (head_[i] != '-') return false;
      continue;
    }
    const int v = HexValue(head_[i]);
    if (v < 0) return false;
    // Even nibbles start a byte and odd ones complete it: "A5" gives 0xA5.
    bytes[nibbles / 2] = static_cast<uint8_t>(nibbles % 2 ? (bytes[nibbles / 2] << 4) | v : v);
    ++nibbles;
  }
  // Data1 to Data3 are read big-endian, in the order Assign writes their digits.
  G.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  G.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  G.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(G.Data4, bytes + 8, 8);
  return true;
}

int32_t TText::Move(void* Data, int32_t MaxLen) const {
  if (!Data || length_ == 0) return 0;
  // A negative MaxLen copies everything; no terminator is written.
  const int32_t n = MaxLen < 0 ? length_ : std::min(length_, MaxLen);
  if (n > 0) std::memcpy(Data, head_, static_cast<size_t>(n));
  return n;
}

void TText::SaveToStream(std::ostream* Stream) const {
  if (!Stream || length_ == 0) return;
  // The terminator is not written.
  Stream->write(head_, length_);
  if (!*Stream) throw Error("writing " + std::to_string(length_) + " bytes of text to a stream failed");
}

int32_t TextToIntDef(const char* P, int32_t Default) { return TextToIntegerDef(P, Default); }
int64_t TextToInt64Def(const char* P, int64_t Default) { return TextToIntegerDef(P, Default); }

double TextToFloatDef(const char* P, double Default) {
  if (!P) return Default;
  // An empty text answers 0.0, not Default.
  if (*P == 0) return 0.0;
  std::string s(P);
  const size_t comma = s.find(',');
  // Only the first comma becomes a point; a second one makes the parse fail.
  if (comma != std::string::npos) s[comma] = '.';
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (IsCSpace(*p)) ++p;
  const bool negative = *p == '-';
  // The sign is taken here because std::from_chars does not accept '+'.
  if (*p == '-' || *p == '+') ++p;
  // Digits or a point must come first: no "inf", "nan" or second sign.
  if (!(*p == '.' || (*p >= '0' && *p <= '9'))) return Default;
  double v = 0;
  const auto r = std::from_chars(p, end, v, std::chars_format::general);
  // Trailing text, blanks included, answers Default; "-1,5" gives -1.5.
  if (r.ec != std::errc() || r.ptr != end) return Default;
  return negative ? -v : v;
}

void DayToISOText(int32_t Day, TText& Text, bool ClearBefore) {
  if (ClearBefore) Text.Clear();
  // Unlike AddDate, days before day 1 print nothing: day 1 gives 1899-12-31, day 0 nothing.
  if (Day <= 0 || !IsValidDayNumber(Day)) return;
  const CivilDate d = CivilDateOf(Day);
  AddPadded(Text, d.year, 4);
  Text.AddByte('-');
  AddPadded(Text, d.month, 2);
  Text.AddByte('-');
  AddPadded(Text, d.day, 2);
}

}  // namespace velkor
