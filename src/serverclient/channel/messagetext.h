// Small text helpers of the server client's messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/strings/subst.h"

namespace serverclient {

// Message texts fill their %1 .. %9 with base::SubstituteArgs (base/strings/subst.h).

// A number in decimal.
inline std::string Decimal(uint64_t v) { return std::to_string(v); }

// The system's text of a Windows error code.
std::string SystemText(uint32_t code);

}  // namespace serverclient
