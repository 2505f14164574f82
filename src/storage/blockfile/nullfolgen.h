// The zero-run coding of stored records. The byte 0xE7 is the escape:
//   0xE7 n   (n from 0 to 254) stands for n + 3 zero bytes (3 to 257 zeros);
//   0xE7 0xFF stands for one byte 0xE7;
//   every other byte stands for itself; one or two zeros are written as they are.
// A run longer than 257 zeros is written in pieces of 257 (0xE7 0xFE) and its
// remainder by the same rules. An escape at the very end of a coded string, with
// no byte after it, stands for nothing.
#pragma once

#include <cstdint>

// Codes `source` into `dest`. On entry `length` is the destination's capacity,
// on success the coded length. Fails (false) as soon as, after any source byte,
// the output has reached the capacity less 4 bytes: the record is not worth
// coding. Never writes beyond the capacity.
bool FileSub_KomprimiereNullfolgen(uint8_t* dest, uint32_t& length, const uint8_t* source, uint32_t sourceLength);

// Decodes `source` into `dest`. On entry `length` is the capacity, on return the
// decoded length. When a literal or a zero run would pass the capacity, the run
// is cut at the capacity (a literal is left out), the length is the capacity and
// the result is false: the record was truncated, which is no data error.
bool FileSub_ExpandiereNullfolgen(uint8_t* dest, uint32_t& length, const uint8_t* source, uint32_t sourceLength);

// What decoding would produce, without writing. `escape` (0 or 1) carries a
// pending escape byte from one call to the next, so a coded string can be
// measured in pieces.
uint64_t FileSub_LaengeNullfolgen(const uint8_t* source, uint32_t sourceLength, uint8_t& escape);
