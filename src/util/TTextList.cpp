#include "util/TTextList.h"

#include <algorithm>
#include <string_view>

#include "util/Win1251.h"

namespace velkor {

namespace {

// The value of a line found by IndexOfName: everything after its first "=".
std::string_view ValueOf(const std::string& line) { return std::string_view(line).substr(line.find('=') + 1); }

}  // namespace

std::shared_ptr<TTextList> TTextList::CreateInterfaced() { return std::make_shared<TTextList>(); }

// CR, LF and CR LF each end a line; LF CR ends two (an empty line between).
// The text ends at its first zero byte; a last line without an end counts.
void TTextList::SetText(const TText& Text) {
  lines_.clear();
  std::string_view rest = Text.View();
  rest = rest.substr(0, rest.find('\0'));
  while (!rest.empty()) {
    const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    lines_.emplace_back(rest.substr(0, end));
    size_t next = end;
    if (next < rest.size() && rest[next] == '\r') ++next;
    if (next < rest.size() && rest[next] == '\n') ++next;
    rest.remove_prefix(next);
  }
}

bool TTextList::GetVal(const char* Name, TText& Text, bool ClearBefore) const {
  if (ClearBefore) Text.Clear();
  const int32_t index = IndexOfName(Name);
  if (index < 0) return false;
  Text.Add(ValueOf(lines_[static_cast<size_t>(index)]));
  return Text.Length() > 0;
}

bool TTextList::HasValue(const char* Ident) const {
  const int32_t index = IndexOfName(Ident);
  return index >= 0 && !ValueOf(lines_[static_cast<size_t>(index)]).empty();
}

std::u16string TTextList::GetValAsString(const char* Ident) const {
  const int32_t index = IndexOfName(Ident);
  return index < 0 ? std::u16string() : Win1251ToU16(ValueOf(lines_[static_cast<size_t>(index)]));
}

int32_t TTextList::IndexOfName(const char* Name) const {
  const std::string_view name(Name ? Name : "");
  if (name.empty()) return -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (line.find('=') == name.size() && SameTextWin1251(std::string_view(line).substr(0, name.size()), name)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

}  // namespace velkor
