// Little-endian fields of file and wire records: one set of helpers for the whole
// tree. Records keep named offsets in layout order and read and write their fields
// through these, never through a pointer or reference into packed bytes.
//
//     uint32_t n = LoadLE32(bytes + kOffCount);
//     StoreLE16(bytes + kOffVersion, 7);
//
// The helpers work byte by byte (no alignment needed) and compile to single loads
// and stores on this host.
#pragma once

#include <cstdint>
#include <cstring>

namespace platform {

inline uint16_t LoadLE16(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[0] | b[1] << 8);
}

inline uint32_t LoadLE24(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
}

inline uint32_t LoadLE32(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline uint64_t LoadLE64(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint64_t(LoadLE32(b)) | uint64_t(LoadLE32(b + 4)) << 32;
}

inline void StoreLE16(void* p, uint16_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

inline void StoreLE32(void* p, uint32_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

inline void StoreLE64(void* p, uint64_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    StoreLE32(b, uint32_t(v));
    StoreLE32(b + 4, uint32_t(v >> 32));
}

// Signed forms: the same bits.
inline int16_t LoadLE16s(const void* p) { return int16_t(LoadLE16(p)); }
inline int32_t LoadLE32s(const void* p) { return int32_t(LoadLE32(p)); }
inline int64_t LoadLE64s(const void* p) { return int64_t(LoadLE64(p)); }

}  // namespace platform
