// Call codes of the server client (src/serverclient), in the form of
// src/base/callcodes_base.h; listed in tests/base/callcodes_test.cpp.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::array<uint16_t, 0> kCallCodesServerClient{};
