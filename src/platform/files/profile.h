// Profile strings: the Windows rules for reading and writing INI files.
// - Sections and keys are found case-insensitively (CP1252); the first of equal
//   names wins.
// - A value loses the blanks around it and one pair of enclosing quotes (' or ").
// - Lines whose first non-blank character is ';' are comments.
// - A missing file or key gives the default, whose trailing blanks are dropped; a
//   missing file also leaves code 2 as the last error.
// - Writes keep every other line, end lines with CR LF, create a missing file, and
//   replace the file through a temporary file beside it.
// Texts are CP1252; file names are Windows paths mapped by the file layer, or host
// paths starting with '/'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Reads one value into `buf` of `size` bytes (always terminated when size > 0) and
// returns the number of characters copied. With a null `key` the key names of the
// section are listed, with a null `section` the section names: each name ends with
// NUL and the list with a second NUL. A result that does not fit is cut: size - 1
// for a value, size - 2 for a list.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size,
                                 const char* file);

// The value read as a decimal number (leading blanks, an optional sign, digits up
// to the first other character); `def` when the key is missing or holds no digits.
// A negative value gives 0 as on Windows; a value beyond 32 bits is cut.
uint32_t GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);

// Sets a key; a null `value` deletes the key, a null `key` the whole section.
// False with the last error on failure (87 for a null or empty section).
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The same on the Windows profile ("win.ini" in the user's configuration folder).
uint32_t GetProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size);
bool WriteProfileString(const char* section, const char* key, const char* value);

// Host path of the Windows profile: setting "WIN_INI", else
// $XDG_CONFIG_HOME (default ~/.config) + "/korvandi/win.ini".
std::string WindowsProfilePath();

// Convenience for framework code: the value as a text ("" when missing).
std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view file,
                              std::string_view def = {});

}  // namespace platform
