// An expander of our own for short zlib streams (the stored records: each record is
// a zlib stream of a few hundred bytes). zlib's inflate spends most of such a stream
// on its set-up and on building the Huffman tables; this one builds the fixed tables
// once per process, builds a dynamic block's tables into a small primary table with
// sub-tables, reads the input through a 64-bit bit buffer and writes straight into
// the destination (or, for zero-run coded content, into the coded buffer and through
// the zero-run decoder on the way), stopping as soon as the destination is full.
//
// It settles only two outcomes itself: the stream ended with a sound check value and
// everything fitted (kZipOk), and the destination is full while the stream holds at
// least one more byte (kZipDestinationFull), told as zlib tells it: for
// ZipUncompress the stream is sound up to the second byte past the destination (or
// to its sound end behind the first), for uncompressRL up to the point where the
// zero-run decoded bytes pass the destination. Everything else (bad
// or cut data, a preset dictionary, codes zlib takes but deflate never writes, coded
// content past its buffer) is left to zlib with kInflateNotTaken, so that every
// result is the one zlib gives. Every input and output step is checked against its
// buffer's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/compress/zerorun.h"

namespace base {

// The expansion is left to zlib; the destination may have been written.
inline constexpr int kInflateNotTaken = 1;

// One entry of a decoding table: the value (a literal, a length or distance base, or
// the offset of a sub-table), the bits it takes and what it is (InflateOp).
struct InflateEntry {
    uint16_t value;
    uint8_t bits;
    uint8_t op;
};

// The tables of a dynamic block: primary tables with their sub-tables behind them,
// and the symbols of each code by their code length (count[len] symbols of len bits
// in symbols[len], in increasing order), as the block's header gives them. Each list
// has room beyond its code's symbols for a repeat running past the code's end and
// for the eight symbols the header's reader writes at a time; list 0 takes the
// writes of unused symbols.
inline constexpr unsigned kInflateLitTableSize = 4096;
inline constexpr unsigned kInflateDistTableSize = 2048;
inline constexpr unsigned kInflateLitListSize = 304;
inline constexpr unsigned kInflateDistListSize = 48;
struct InflateTables {
    InflateEntry lit[kInflateLitTableSize];
    InflateEntry dist[kInflateDistTableSize];
    uint16_t litCount[16];
    uint16_t distCount[16];
    uint16_t litSymbols[16][kInflateLitListSize];
    uint16_t distSymbols[16][kInflateDistListSize];
};

// The Adler-32 check value of data[0, length) continued from `adler` (1 to start), as
// zlib's adler32 gives it.
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t length);

// Expands the zlib stream source[0, sourceLen) into dest[0, capacity) (dest may be
// null for a capacity of 0). kZipOk with produced the decoded length,
// kZipDestinationFull with produced == capacity, or kInflateNotTaken.
int InflateInto(InflateTables& tables, const uint8_t* source, uint32_t sourceLen, uint8_t* dest, uint32_t capacity,
                uint32_t& produced);

// The same for a stream of zero-run coded content: the inflated bytes are kept in
// coded[0, codedCapacity) (a stream whose coded content does not fit is left to zlib)
// and decoded by zeroRun (reset here) into dest[0, capacity). On kZipOk and
// kZipDestinationFull produced is the number of bytes written to dest.
int InflateZeroRunInto(InflateTables& tables, const uint8_t* source, uint32_t sourceLen, uint8_t* coded,
                       uint32_t codedCapacity, ZeroRunDecoder& zeroRun, uint8_t* dest, uint32_t capacity,
                       uint32_t& produced);

}  // namespace base
