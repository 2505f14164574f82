// Small text helpers of the server client's messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/strings/subst.h"

namespace serverclient_text {

// %1 .. %9 of a message text replaced by the arguments (base/strings/subst.h).
inline constexpr auto& Ersetze = base::SubstituteArgs;

// A number in decimal.
inline std::string Zahl(uint64_t v) { return std::to_string(v); }

// The system's text of a Windows error code.
std::string SysText(uint32_t code);

}  // namespace serverclient_text
