// Code page 1252, the text encoding inside the system, and its conversion at the
// edges: UTF-16 for the window layer, UTF-8 for host file names and the terminal.
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page; they map
// to the control characters of the same value, so every byte round-trips.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode character of a CP1252 byte.
char16_t Cp1252ToUnicode(unsigned char byte);

// The CP1252 byte of a Unicode character, or -1 when the code page has none.
int UnicodeToCp1252(char32_t ch);

// Whole texts. A character that the code page lacks becomes `replacement`;
// malformed UTF-8 bytes are taken one by one as replacement characters.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text, char replacement = '?');
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');

}  // namespace platform

namespace platform {

// Case folding as the host system does it for names (file names, profile keys):
// a..z, à..þ (but ÷), š, œ, ž and ÿ become their capitals.
unsigned char Cp1252ToUpper(unsigned char c);

// Case-insensitive equality of two CP1252 texts under Cp1252ToUpper.
bool Cp1252EqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform
