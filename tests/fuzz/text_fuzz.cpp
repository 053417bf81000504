// Feeds arbitrary bytes to the parameter-list parser and its lookups, the
// number parsers and texts, the GUID reader, the Format pattern language
// and the code-page conversions, checking the round trips that must hold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/TText.h"
#include "util/TTextList.h"
#include "util/Win1251.h"

namespace {

using namespace velkor;

// Aborting turns any broken round trip into a crash that the fuzzer records.
void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzParameterList(const TText& text) {
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(text);
  TLocalText<16> value;
  for (const char* name : {"Provider", "SERVER", "a", " ", "=", "\xC8\xEC\xFF"}) {
    // For each probe name, the lookup's answer must agree both with HasValue and with
    // GetValAsString returning a non-empty text.
    const bool found = list->GetVal(name, value, true);
    Check(found == list->HasValue(name));
    Check(found == !list->GetValAsString(name).empty());
  }
  // Every line's own name finds a line with that name.
  for (int32_t i = 0; i < list->Count(); ++i) {
    const std::string& line = list->Line(i);
    const size_t eq = line.find('=');
    // A line with no '=' or starting with one has no name to look up.
    if (eq == std::string::npos || eq == 0) continue;
    const std::string name = line.substr(0, eq);
    // A name holding a NUL would be cut short by c_str(), so the lookup would search for a
    // different name.
    if (name.find('\0') != std::string::npos) continue;
    const int32_t at = list->IndexOfName(name.c_str());
    // The first match may be an earlier line with an equal name, hence at <= i; comparing eq + 1
    // characters also checks that '=' follows the name there.
    Check(at >= 0 && at <= i && SameTextWin1251(std::string_view(list->Line(at)).substr(0, eq + 1), name + "="));
  }
}

void FuzzNumbers(const char* p) {
  TLocalText<32> t;
  // An unlikely value marks a failed parse, so only texts that parsed are round-tripped.
  const int64_t sentinel = INT64_MIN + 12345;
  const int64_t i64 = TextToInt64Def(p, sentinel);
  if (i64 != sentinel) {
    t.Assign(i64);
    Check(t.AsInt64() == i64);
  }
  const int32_t i32 = TextToIntDef(p, 0x5EED);
  t.Assign(i32);
  Check(t.AsInteger() == i32);

  const double f = TextToFloatDef(p, 0.0);
  t.Assign(f);
  // Only finite values of moderate size are compared, within a relative error of 1e-14.
  if (std::isfinite(f) && std::fabs(f) >= 1e-4 && std::fabs(f) <= 1e15) {
    Check(std::fabs(t.AsFloat() - f) <= std::fabs(f) * 1e-14);
  }
}

void FuzzGuid(const TText& text) {
  GUID g{};
  if (!text.GetGUID(g)) return;
  TLocalText<40> t;
  t.Assign(g);
  // Assigning the GUID back must reproduce the text, up to what SameTextWin1251 treats as equal.
  Check(SameTextWin1251(t.View(), text.View()));
}

void FuzzFormat(std::string_view bytes) {
  TLocalText<64> t;
  TLocalText<8> extra;
  extra.Assign("e");
  t.Format(bytes, {"x", 5, 2.5, u"w", TVarRec::Currency(-1), TVarRec::Object(), extra, 'c'}, true);
  // Whatever the pattern, the result must stay NUL-terminated at its length.
  Check(t.CStr()[t.Length()] == 0);

  std::u16string wide;
  // Byte pairs become little-endian UTF-16 units, and an odd last byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  }
  t.Format(wide, {int64_t{-7}, true}, false);
  Check(t.CStr()[t.Length()] == 0);
}

void FuzzCutting(const TText& text, uint8_t b) {
  TLocalText<16> t;
  t.Add(text);
  t.ClipFrom(b);
  t.CopyTill(text, b, false);
  t.CopyFrom(text, b, false);
  t.Copy(text, b, b % 7);
  t.Clip(b % 5, b % 3);
  // Appending the text to itself exercises a copy whose source is its own buffer.
  t.Add(t);
  Check(t.Pos(b) < t.Length());
}

void FuzzCodePage(std::string_view bytes) {
  const std::string win = Utf8ToWin1251(bytes);
  // Text already in Win1251 must survive a trip through UTF-8 unchanged, and any bytes must
  // survive a trip through UTF-16.
  Check(Utf8ToWin1251(Win1251ToUtf8(win)) == win);
  Check(U16ToWin1251(Win1251ToU16(bytes)) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TLocalText<64> text;
  text.Add(std::string_view(bytes));

  FuzzParameterList(text);
  FuzzNumbers(bytes.c_str());
  FuzzGuid(text);
  FuzzFormat(bytes);
  FuzzCutting(text, size ? data[0] : 0);
  FuzzCodePage(bytes);
  return 0;
}
