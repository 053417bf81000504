// The parameter list: the lines of a host's parameter text, with
// case-insensitive lookup of name=value lines. A name with an empty value
// counts as absent. Factories hold it through a shared reference for their
// whole life and only read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/TText.h"

namespace velkor {

class TTextList {
 public:
  static std::shared_ptr<TTextList> CreateInterfaced();

  // Replaces all lines: CR, LF and CR LF each end a line; LF CR ends two.
  void SetText(const TText& Text);
  // Appends the value of the named line to Text (emptied first when
  // ClearBefore); true only when the line exists and Text is then non-empty.
  bool GetVal(const char* Name, TText& Text, bool ClearBefore) const;
  bool HasValue(const char* Ident) const;
  std::u16string GetValAsString(const char* Ident) const;
  // Index of the first line whose name (everything before its first "=")
  // equals Name without regard to case; -1 when none or Name is empty.
  int32_t IndexOfName(const char* Name) const;

  int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
  const std::string& Line(int32_t index) const { return lines_.at(static_cast<size_t>(index)); }

 private:
  std::vector<std::string> lines_;
};

using ITextList = std::shared_ptr<TTextList>;

}  // namespace velkor
