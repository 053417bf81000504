// The fixed Windows-1251 code page: one byte per UTF-16 code unit and back.
//
// Byte 0x98 maps to U+0098 and back; a code unit the code page lacks becomes
// "?", as the operating system's own converters make it: its low 8 bits
// would turn letters into ASCII punctuation (U+0127 into an apostrophe,
// U+013B into a semicolon) in text that hosts put into SQL. Case tables cover Latin, the Cyrillic alphabet and the
// extra Cyrillic letter pairs of the code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

char16_t Win1251ToWideChar(uint8_t b);
uint8_t WideCharToWin1251(char16_t c);

// Up to the first zero unit of S, at most Count units; answers the bytes written.
int WideToWin1251(const char16_t* S, char* Buffer, int Count);
// Up to the first zero byte of P, at most Count bytes; answers the units written.
int Win1251ToWide(const char* P, char16_t* Buffer, int Count);

uint8_t UpperWin1251(uint8_t b);
uint8_t LowerWin1251(uint8_t b);

// Case-insensitive comparison by upper-case images, with ё/Ё ordered between
// е/Е and ж/Ж; answers -1, 0 or 1. The second form compares at most N bytes.
int CompareTextWin1251(const char* A, const char* B);
int CompareTextWin1251(const char* A, const char* B, int N);
// Address of the first occurrence of Needle in Text; null when absent, when
// either is null or when Needle is empty.
const char* StrPosWin1251(const char* Needle, const char* Text, bool CaseIgnore);

// Whole-string conversions for the edges of the module.
std::u16string CharsToString(const char* P);
std::u16string Win1251ToU16(std::string_view s);
std::string U16ToWin1251(std::u16string_view s);
// UTF-8 <-> Windows-1251 for client libraries that speak UTF-8. Code points
// the code page lacks (one "?" for a code point beyond U+FFFF too) and
// malformed UTF-8 bytes become "?". The second forms replace the content of
// out, keeping its capacity, so that a reused buffer converts without
// allocating.
std::string Utf8ToWin1251(std::string_view s);
std::string Win1251ToUtf8(std::string_view s);
void Utf8ToWin1251(std::string_view s, std::string& out);
void Win1251ToUtf8(std::string_view s, std::string& out);
// Equality without regard to case through the upper-case table.
bool SameTextWin1251(std::string_view a, std::string_view b);

}  // namespace velkor
