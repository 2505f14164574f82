// A deflater of our own for short sources (the stored records: a few hundred bytes
// each, every record its own zlib stream). zlib spends most of such a stream on
// building three Huffman trees through its general heap, on clearing its tables
// and on its stream machinery; this one does the same work on arrays sized to one
// short source, keyed so that each comparison of the tree building is one compare.
//
// It follows zlib's lazy-matching deflate step for step (the hash of three bytes
// with zlib's hash size for the memLevel, its chains, the chain limits and match
// lengths of the level, the lazy evaluation, one block for the whole source, the
// same tree building with its tie rules and length limits, the same choice between
// a stored, a fixed and a dynamic block), so the stream is the one a fresh zlib
// stream set up with the same level and memLevel writes: a plain zlib stream that
// every expander decodes. Sources it does not take (longer ones, levels without
// lazy matching, a memLevel whose symbol buffer would not hold the source in one
// block) are left to zlib with kDeflateNotTaken.
#pragma once

#include <cstdint>

namespace base {

// The longest source taken.
inline constexpr uint32_t kDeflateShortLimit = 8190;

// The compression is left to zlib; nothing was written.
inline constexpr int kDeflateNotTaken = 1;

// The work area of one compression (about 200 KiB; kept by the caller).
struct DeflateWork;
DeflateWork* NewDeflateWork();
void DeleteDeflateWork(DeflateWork* work);

// Compresses source[0, sourceLen) into a zlib stream in dest[0, capacity) as zlib's
// deflate at `level` (4 to 9, or -1 for 6) with hash and symbol buffer of
// `memLevel` (1 to 9) does in one call with Z_FINISH. kZipOk with produced the
// stream's length, kZipCompressShort when it does not fit (dest left as it may
// be), or kDeflateNotTaken.
int DeflateShort(DeflateWork& work, int level, int memLevel, const uint8_t* source, uint32_t sourceLen, uint8_t* dest,
                 uint32_t capacity, uint32_t& produced);

}  // namespace base
