// TText: growable zero-terminated 8-bit Windows-1251 text.
//
// A text may start on a caller's buffer (Init) and moves to an owned heap
// store only when it outgrows it: the first owned store is exactly the
// capacity needed, later ones twice the capacity needed. Used to build SQL,
// messages and log records without heap allocation in the common case, and
// to hold the content of free values. Not copyable: content moves between
// texts only through the operations below. One thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "velkor/Unknown.h"

namespace velkor {

// One argument of Format and Add(Values): a tagged value appended by its
// kind (integers in decimal, booleans as 1/0, floats in the float text,
// currency scaled by 10000, 8-bit texts up to their first zero byte, UTF-16
// texts converted, objects as nothing).
class TVarRec {
 public:
  enum class Kind { Int32, Int64, Boolean, Char, Extended, Currency, Chars, WideChar, WideChars, Nothing };

  TVarRec(int32_t v) : kind_(Kind::Int32) { i64_ = v; }
  TVarRec(int64_t v) : kind_(Kind::Int64) { i64_ = v; }
  TVarRec(uint32_t v) : kind_(Kind::Int64) { i64_ = v; }
  TVarRec(bool v) : kind_(Kind::Boolean) { i64_ = v; }
  TVarRec(char v) : kind_(Kind::Char) { i64_ = static_cast<uint8_t>(v); }
  TVarRec(double v) : kind_(Kind::Extended) { f_ = v; }
  TVarRec(long double v) : kind_(Kind::Extended) { f_ = static_cast<double>(v); }
  TVarRec(const char* v) : kind_(Kind::Chars) { chars_ = std::string_view(v ? v : ""); }
  TVarRec(std::string_view v) : kind_(Kind::Chars) { chars_ = v; }
  TVarRec(const std::string& v) : kind_(Kind::Chars) { chars_ = v; }
  TVarRec(char16_t v) : kind_(Kind::WideChar) { i64_ = v; }
  TVarRec(const char16_t* v) : kind_(Kind::WideChars) { wide_ = std::u16string_view(v ? v : u""); }
  TVarRec(std::u16string_view v) : kind_(Kind::WideChars) { wide_ = v; }
  TVarRec(const std::u16string& v) : kind_(Kind::WideChars) { wide_ = v; }
  TVarRec(const class TText& v);
  // Currency: a 64-bit integer scaled by 10000.
  static TVarRec Currency(int64_t scaled) { TVarRec r(scaled); r.kind_ = Kind::Currency; return r; }
  // Objects, classes, variants and interfaces append nothing.
  static TVarRec Object() { TVarRec r(int32_t{0}); r.kind_ = Kind::Nothing; return r; }

  Kind kind() const { return kind_; }
  int64_t integer() const { return i64_; }
  double extended() const { return f_; }
  std::string_view chars() const { return chars_; }
  std::u16string_view wide() const { return wide_; }

 private:
  Kind kind_;
  int64_t i64_ = 0;
  double f_ = 0;
  std::string_view chars_;
  std::u16string_view wide_;
};

class TText {
 public:
  TText() = default;
  ~TText();
  TText(const TText&) = delete;
  TText& operator=(const TText&) = delete;

  // Storage and access.
  void Init(char* Buffer, int32_t Size);
  void Clear();
  void SetSpaces(int32_t Count);
  int32_t Length() const { return length_; }
  char* Head() const { return head_; }
  uint8_t ByteAt(int32_t Position) const;
  int16_t Tag() const { return tag_; }
  void SetTag(int16_t Tag) { tag_ = Tag; }
  // Content as a view (empty when there is no store).
  std::string_view View() const { return {head_ ? head_ : "", static_cast<size_t>(length_)}; }
  // Zero-terminated content; "" when there is no store.
  const char* CStr() const { return head_ ? head_ : ""; }
  int32_t Capacity() const { return capacity_; }
  bool OwnsStore() const { return owned_ != nullptr; }

  // Appending.
  void Add(const TText& Text);
  void Add(const char* Bytes, int32_t Count);
  void Add(std::string_view Bytes) { AddBytes(Bytes.data(), static_cast<int32_t>(Bytes.size())); }
  void AddByte(uint8_t B);
  void AddCR();
  void Add(std::u16string_view S);
  void Add(const char16_t* S) { Add(std::u16string_view(S ? S : u"")); }
  void Add(int32_t I);
  void Add(int64_t I);
  void Add(double F, const char16_t* Format);
  void Add(std::initializer_list<TVarRec> Values);
  void Format(std::u16string_view F, std::initializer_list<TVarRec> Values, bool ClearBefore = false);
  // The same pattern language over an 8-bit pattern (converted byte for byte).
  void Format(std::string_view F, std::initializer_list<TVarRec> Values, bool ClearBefore = false);
  // DD.MM.YYYY of a whole day number; nothing for day 0 and outside the
  // years 1 to 9999.
  void AddDate(int32_t Day);
  // The short date, then, unless the time is midnight once rounded to the
  // millisecond, a blank and the long time. Format is ignored. Off Windows
  // the locale's formats are fixed: DD.MM.YYYY and HH:MM:SS.
  void AddTime(double T);
  void AddDateTime(double T, const char16_t* Format = nullptr);
  // The two halves of AddDateTime: DD.MM.YYYY and HH:MM:SS of a date-time
  // rounded to the millisecond (a carry moves to the next day); nothing
  // outside the valid days.
  void AddShortDate(double T);
  void AddLongTime(double T);
  // Answers the number of bytes appended.
  int32_t Copy(const TText& Source, int32_t Offset, int32_t Count);
  void CopyTill(const TText& Source, uint8_t B, bool ClearBefore);
  // Answers -1 when B does not occur in Source, else the bytes appended.
  int32_t CopyFrom(const TText& Source, uint8_t B, bool ClearBefore);

  // Replacing: Clear (Tag 2) followed by the matching append.
  void Assign(std::u16string_view S);
  void Assign(const char* Bytes, int32_t Size);
  void Assign(const char* P);
  void Assign(int32_t I);
  void Assign(int64_t I);
  void Assign(double F);
  void Assign(const GUID& G);

  // Cutting in place.
  int32_t Clip(int32_t Offset, int32_t Count);
  void ClipTill(uint8_t B);
  void ClipFrom(uint8_t B);

  // Searching and comparing.
  int32_t Pos(uint8_t B) const;
  char* Scan(uint8_t B) const;
  int32_t Pos(std::u16string_view S, bool CaseIgnore) const;
  bool Equal(std::u16string_view S) const;
  int32_t StringIndex(std::initializer_list<std::u16string_view> A) const;

  void Upper();
  void Lower();

  // Reading out.
  std::u16string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool GetGUID(GUID& G) const;
  int32_t Move(void* Data, int32_t MaxLen) const;
  // Raises Error when the stream does not take every byte.
  void SaveToStream(std::ostream* Stream) const;

 private:
  void AddBytes(const char* p, int32_t n);
  // Makes room for n more bytes and the terminator; the first owned store
  // is exactly the size needed, later ones twice that.
  void Reserve(int32_t n);

  char* head_ = nullptr;  // caller's buffer or owned_.get(); null until a store exists
  std::unique_ptr<char[]> owned_;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  int16_t tag_ = 0;
};

// A text with its own local buffer of N bytes (N - 1 bytes of content).
template <int32_t N>
class TLocalText : public TText {
 public:
  TLocalText() { Init(buffer_, N); }

 private:
  char buffer_[N];
};

// Parsing with the C library's rules: decimal, or hexadecimal after "$"
// (also "-$"); the whole text must be the number; Default otherwise.
int32_t TextToIntDef(const char* P, int32_t Default);
int64_t TextToInt64Def(const char* P, int64_t Default);
// A comma is read as the decimal point; an empty text gives 0.0.
double TextToFloatDef(const char* P, double Default);

// Whole day number (30 December 1899 = 0) as YYYY-MM-DD; nothing for Day <= 0.
void DayToISOText(int32_t Day, TText& Text, bool ClearBefore);

}  // namespace velkor
