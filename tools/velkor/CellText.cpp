/*
 * Lays out cell text for display: a Windows-1251 value is measured in columns, one per byte but
 * one for each CR LF pair, and appended as UTF-8 with line breaks and control bytes shown as
 * single marks, cut with an ellipsis when it does not fit. LooksNumeric tells whether a text reads
 * as a number, and Flush writes out a buffer and empties it.
 */
#include "CellText.h"

#include <cctype>
#include <cstdio>

#include "Cp1251.h"

namespace velkor::shell {

namespace {

constexpr std::string_view kNullSign = "\xE2\x88\x85";    // ∅
constexpr std::string_view kLineBreak = "\xE2\x86\xB5";   // ↵
constexpr std::string_view kControl = "\xEF\xBF\xBD";     // �
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";    // …

// Appends up to `columns` columns of text; answers the bytes used. A CR LF
// pair is one line break.
size_t AppendColumns(std::string& out, std::string_view text, size_t columns) {
  const Cp1251& codec = Cp1251::Get();
  size_t at = 0;
  // Each pass shows one column; a CR LF pair takes one column but two bytes, so the bytes used can
  // exceed columns.
  for (size_t shown = 0; at < text.size() && shown < columns; ++at, ++shown) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(text[at]);
    } else if (b == '\n' || b == '\r') {
      if (b == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      out.append(kLineBreak);
    } else if (b < 0x20 || b == 0x7F) {
      // A tab shows as one blank, any other control byte as the replacement mark.
      out.append(b == '\t' ? std::string_view(" ") : kControl);
    } else {
      out.append(codec.Utf8Of(b));
    }
  }
  return at;
}

size_t CrLfPairs(std::string_view text) {
  size_t pairs = 0;
  for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] == '\n') ++pairs;
  }
  return pairs;
}

}  // namespace

// Bytes less CR LF pairs, matching the one column AppendColumns gives each pair.
size_t WidthOf(std::string_view text) { return text.size() - CrLfPairs(text); }

size_t AppendShown(std::string& out, std::string_view text, size_t room) {
  const size_t width = WidthOf(text);
  // room 0 means no limit.
  if (room == 0 || width <= room) {
    AppendColumns(out, text, width);
    return width;
  }
  // One column is kept for the ellipsis: room 5 with a text 10 wide shows 4 columns and the
  // ellipsis, 5 in all.
  AppendColumns(out, text, room - 1);
  out.append(kEllipsis);
  return room;
}

size_t AppendShown(std::string& out, const Cell& cell, size_t room) {
  if (!cell.null) return AppendShown(out, cell.text, room);
  out.append(kNullSign);
  // A null is always one column, whatever the room.
  return 1;
}

void AppendSpaces(std::string& out, size_t count) { out.append(count, ' '); }

// Takes an optional sign, digits with at most one . or , and at least one digit in all, then an
// optional exponent with digits: -1,5e3 and .5 pass; 1e, - and empty text do not.
bool LooksNumeric(std::string_view text) {
  size_t at = 0;
  const auto digits = [&] {
    const size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  size_t count = digits();
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    ++at;
    count += digits();
  }
  if (count == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (digits() == 0) return false;
  }
  // Anything left over, even a blank, makes the text not numeric.
  return at == text.size();
}

void Flush(std::string& buffer, std::FILE* out) {
  if (!buffer.empty()) std::fwrite(buffer.data(), 1, buffer.size(), out);
  buffer.clear();
}

}  // namespace velkor::shell
