// Making room, resizing and moving blocks: the members of CMemManager declared
// in base/memory/memmanager.h (Besorgeplatz, TesteReAlloc, CopyPtr, CompactMarked), and
// the AddressSanitizer poisoning that all moves and frees of the arena share.
#pragma once

#include <cstdint>

#include "base/memory/memmanager.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace base {

// A block size rounded up to the arena's 8-byte grain.
inline uint32_t RoundUp8(uint32_t s) { return (s & 7) ? ((s + 8) & ~7u) : s; }

// Marks arena bytes that no block owns (freed, vacated, committed but unused)
// so that AddressSanitizer stops any access to them; addresses and lengths are
// multiples of 8.
inline void MemPoison(uint8_t* p, uint64_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    if (n)
        ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void MemUnpoison(uint8_t* p, uint64_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    if (n)
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace base
