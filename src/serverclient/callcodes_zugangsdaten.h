// Call codes of the access-data record and its coded forms.
#pragma once

#include <array>
#include <cstdint>

// Server_ZugangsdatenLesen: the box that the data could not be read.
inline constexpr uint16_t kCcZugangsdatenLesen = 33100;

inline constexpr std::array<uint16_t, 1> kCallCodesZugangsdaten{kCcZugangsdatenLesen};
