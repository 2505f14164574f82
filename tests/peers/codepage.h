// Code page 1252 at the test server's edges: its texts arrive as UTF-8 (the
// command line, file names of the host) and the requests carry 1252.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvpeer {

// A code page 1252 letter in upper case: a-z, the accented letters à-þ (not ÷),
// š, œ, ž and ÿ; every other byte as it is.
uint8_t Upper1252(uint8_t c);

// A UTF-8 text in code page 1252; nothing when it is no UTF-8 or holds a
// character that 1252 lacks.
std::optional<std::string> Cp1252FromUtf8(std::string_view s);

// A UTF-8 text in code page 1252. A text that is no UTF-8, or holds a character
// 1252 lacks, stays as it is (it is taken as 1252 already).
std::string ToCp1252(std::string_view s);

// A code page 1252 text in UTF-8; the five bytes that 1252 leaves free (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string Utf8From1252(std::string_view s);

}  // namespace kvpeer
