// How cells read in the aligned forms. Every Windows-1251 character takes
// one column; a line break (LF, CR or CR LF) shows as ↵, a tab as a blank,
// other control characters as �, so
// that a value never breaks a table's lines. NULL shows as ∅, a sign no
// Windows-1251 text can hold; text wider than its room ends in an ellipsis.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ResultReader.h"

namespace velkor::shell {

// Columns the text takes.
size_t WidthOf(std::string_view text);
inline size_t WidthOf(const Cell& cell) { return cell.null ? 1 : WidthOf(cell.text); }

// Appends at most `room` columns of the cell as UTF-8; answers the columns
// written. room 0 means no limit.
size_t AppendShown(std::string& out, const Cell& cell, size_t room);
size_t AppendShown(std::string& out, std::string_view text, size_t room);

void AppendSpaces(std::string& out, size_t count);

// Whether the text reads as a decimal number (sign, digits, one decimal
// point or comma, exponent), as numeric columns arrive in text form.
bool LooksNumeric(std::string_view text);

// Writes and empties the buffer.
void Flush(std::string& buffer, std::FILE* out);

}  // namespace velkor::shell
