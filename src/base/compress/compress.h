// Whole-buffer compression front ends over zlib, in nine numbered stream slots that
// live for the whole process (callers use slot 0 unless they need a second state at
// the same time). The expanders reset the inflate stream kept in their slot (made at
// the first expansion) and run it to the end. ZipCompress keeps its deflate stream in
// the slot between calls of the same level and resets it for the next one (the output
// bytes are those of a fresh stream); another level and the end of the process end
// the kept stream first. Expansions leave it kept.
//
// Lengths are in/out: on entry the destination's capacity, on return
//  - ZipCompress: the compressed length on success; unchanged on failure;
//  - ZipUncompress, uncompressRL: on every result, the number of bytes written to the
//    destination (for uncompressRL with a null destination: the number counted).
//
// Single-threaded: one call per slot at a time.
#pragma once

#include <cstdint>

namespace base {

// ---- Result codes -------------------------------------------------------------
inline constexpr int kZipOk = 0;               // done; the length holds the produced count
inline constexpr int kZipErrStream = -2;       // bad argument: slot number, level, null buffer
inline constexpr int kZipErrData = -3;         // the compressed data are invalid
inline constexpr int kZipErrMemory = -4;       // the stream could not get memory
inline constexpr int kZipErrVersion = -6;      // zlib refused to initialise (version mismatch)
inline constexpr int kZipCompressShort = -12;  // ZipCompress: the destination is too small
                                               // for the whole compressed stream

// The three "incomplete" results of the expanders; each has exactly one meaning:
// -5  the destination is full and at least one more decoded byte follows: the
//     destination holds its whole capacity of correctly decoded bytes.
inline constexpr int kZipDestinationFull = -5;
// -19 the source ended before the end of the stream, after at least one decoded byte:
//     the destination holds all bytes decoded up to there.
inline constexpr int kZipInputEnded = -19;
// -20 the source ended before the end of the stream and before any decoded byte
//     (an empty or cut-short source); nothing was written.
inline constexpr int kZipNoOutput = -20;

// True for the three incomplete results (destination too small or data cut), false
// for success and for the errors of the data or of the stream.
constexpr bool ZipResultIncomplete(int result)
{
    return result == kZipDestinationFull || result == kZipInputEnded || result == kZipNoOutput;
}

// ---- Slots --------------------------------------------------------------------
inline constexpr int kZipSlotCount = 9;               // slots 0 .. 8
inline constexpr uint32_t kZipSlotSize = 332418;      // the size of one slot object
inline constexpr uint32_t kZipSlotArenaSize = 20000;  // each slot's own area for zlib's requests
inline constexpr int kZipSlotArenaBlocks = 10;        // at most this many blocks from it
inline constexpr uint32_t kZipRLStretch = 32768;      // inflated bytes per zero-run stretch

}  // namespace base

// Compresses source in the zlib format at `level` (0..9, or -1 for zlib's default;
// the block files use 8). With crc, the compressed bytes are carried into *crc by
// Crc32Update on success (started at the value passed in); without, nothing is kept.
// 0, kZipCompressShort, or an error of the stream.
int ZipCompress(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen, int level,
                uint32_t* crc);

// The same for a stored record: the stream's hash table and symbol buffer are
// sized to the source (zlib's memLevel, from 1 for sources up to 126 bytes to 8,
// the default, from 8,191 bytes on), so that resetting the kept stream does not
// clear a 64 KiB hash for a record of a few hundred bytes. The symbol buffer
// always holds every symbol of the source, so the stream has as many blocks as
// with the default; the window stays 32 KiB and the level is the caller's. The
// output is a plain zlib stream that every expander decodes; its bytes are those
// of a fresh deflateInit2 with that memLevel. Each memLevel keeps a stream of its
// own in the slot, so records of mixed sizes do not set streams up again.
// Sources below 8 KiB at the levels of lazy matching (4 to 9) go through a
// deflater of our own (base/compress/deflate.h) that writes the stream zlib writes.
int ZipCompressRecord(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen, int level,
                      uint32_t* crc);
// The memLevel ZipCompressRecord uses for a source of that length.
int ZipRecordMemLevel(uint32_t sourceLen);

// Expands a zlib stream into dest. Short streams go through an expander of our own
// (base/compress/inflate.h), which leaves to zlib whatever it does not settle; the
// results and the bytes written are zlib's in every case.
int ZipUncompress(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);

// Expands a zlib stream whose content is zero-run coded, decoding the runs on the
// way into dest (no buffer of the whole coded content is made). With dest null
// nothing is written, the capacity is ignored and destLen becomes the decoded length
// of the whole stream (kZipDestinationFull when it passes 32 bits).
int uncompressRL(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen);

// With false every expansion goes to zlib alone (the expanders' results are the same
// either way): for comparisons in tests and benchmarks. On by default.
void ZipUseOwnExpander(bool on);

// With false every record compression goes to zlib alone (the streams are the
// same either way): for comparisons in tests and benchmarks. On by default.
void ZipUseOwnDeflater(bool on);
