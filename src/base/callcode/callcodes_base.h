// Call codes of the framework base (everything in src/base).
//
// Every call site has its own code in 10000..65535. Each module keeps its codes
// in one header like this one: named constants, and one constexpr array
// kCallCodes<Module> that lists every one of them. A new module adds its header
// and puts its array into the list of tests/base/callcode/callcodes_test.cpp; the test
// checks that all codes of all lists are unique and in range.
#pragma once

#include <array>
#include <cstdint>

// (The framework base's call sites get their constants here as they are built.)

inline constexpr std::array<uint16_t, 0> kCallCodesBase{};
