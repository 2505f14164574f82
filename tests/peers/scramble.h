// Scrambling shared with the programs that log in: the 6-byte scramble header and
// the key run over a 2,048-byte table (login request and answer), and the fixed
// 32-bit mask of archive data. The key table's text comes from the environment
// variable KV_ZUGANGSDATEN_SCHLUESSEL, else the built-in default.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvpeer {

inline constexpr int kSelectorLoginRequest = 3;
inline constexpr int kSelectorLoginAnswer = 4;
inline constexpr uint8_t kMarker0 = 0x5;  // low 3 bits of header byte 0
inline constexpr uint8_t kMarker1 = 0xA;  // low 4 bits of header byte 1

// A header for `length` bytes with the given random bits and start value.
void MakeScrambleHeader(uint8_t head[6], uint32_t length, uint8_t rnd0, uint8_t rnd1, uint16_t start, uint8_t rnd4);

// Combines the data with the key run of the header's start value and the
// selector (the same call scrambles and unscrambles). False when a marker or the
// header's length is wrong; the data are left alone then.
bool Scramble(uint8_t* data, uint32_t length, const uint8_t head[6], int selector);

// Archive data: each 32-bit word of every whole 8-byte group XOR the mask; a
// trailing part shorter than 8 bytes stays as it is.
void ArchiveMask(uint8_t* data, size_t length);

}  // namespace kvpeer
