// A module's call codes come from one list, from which both its named constants
// and its table are made, so that no code of the module can escape the uniqueness
// test (tests/base/callcode/callcodes_test.cpp lists every module's table):
//
//     #define KV_CALLCODES_CLOUD(X)
//         X(kCC_CloudIniWrite, 42000)  /* "Serverdaten" not written */
//         X(kCC_CloudWebLookup, 42001) /* web lookup failed */
//     KV_CALLCODE_TABLE(kCallCodesCloud, KV_CALLCODES_CLOUD)
//
// (every line of the list but its last ends with a line continuation)
// declares `inline constexpr uint16_t kCC_CloudIniWrite = 42000;` and so on, and
// `inline constexpr std::array<uint16_t, 2> kCallCodesCloud` with every code of
// the list, in the scope where it stands (a namespace of the module may hold it).
// Comments inside the list are block comments: a line comment would swallow the
// line continuation.
#pragma once

#include <array>
#include <cstdint>

#define KV_CALLCODE_CONSTANT(name, value) inline constexpr uint16_t name = value;
#define KV_CALLCODE_ENTRY(name, value) uint16_t(value),
#define KV_CALLCODE_TABLE(table, LIST) \
    LIST(KV_CALLCODE_CONSTANT)         \
    inline constexpr auto table = std::to_array<uint16_t>({LIST(KV_CALLCODE_ENTRY)});
