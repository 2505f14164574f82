// Small text helpers of the server client's messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace serverclient {

// %1 .. %9 of a message text replaced by the arguments (a placeholder without an
// argument stays as it is). The texts may be longer than a CStr1000 holds.
std::string Substitute(const char* text, std::initializer_list<std::string> args);

// A number in decimal.
inline std::string Decimal(uint64_t v) { return std::to_string(v); }

// The system's text of a Windows error code.
std::string SystemText(uint32_t code);

}  // namespace serverclient
