// Call codes of the dates, amounts and the typed-field formatter.
#pragma once

#include <array>
#include <cstdint>

// The error box when the program's own path is unknown.
inline constexpr uint16_t kCC_GetProgramFileTime = 52226;

inline constexpr std::array<uint16_t, 1> kCallCodesValues{
    kCC_GetProgramFileTime,
};
