// Safe placement of names given by the host into dialect statements.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

// Text to place between single quotes of an SQL string literal: every
// single quote doubled, so that the literal cannot end early.
std::string LiteralText(std::string_view Text);

// Name, to be written unquoted into a statement as (part of) an identifier;
// raises Error when it holds anything but ASCII letters, digits, "_" and
// "$" or bytes above 127 (letters of the code page), so that it cannot add
// to the statement.
std::string_view PlainIdentifier(std::string_view Name);

}  // namespace velkor
