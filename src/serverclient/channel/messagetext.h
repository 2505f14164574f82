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

// What a box that gives the connection up adds while a change is among the
// requests the server has not confirmed: it may lack it, or (a reconnect
// refused because the server lacks requests) it lacks it.
inline constexpr const char* kChangeMayBeLostText =
    "\n\nDie letzte Änderung wurde möglicherweise nicht auf dem Korvandi-Datenbankserver gespeichert.";
inline constexpr const char* kChangeLostText =
    "\n\nDie letzte Änderung wurde nicht auf dem Korvandi-Datenbankserver gespeichert.";

}  // namespace serverclient
