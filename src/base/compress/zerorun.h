// Decoding of the zero-run coding of stored records: 0xE7 followed by n (0 to 254)
// stands for n + 3 zero bytes, 0xE7 0xFF for one byte 0xE7, every other byte for
// itself; an escape byte at the very end of the coded string stands for nothing.
//
// The decoder keeps the pending escape between calls, so a coded string can be fed
// in pieces (the inflate layer of uncompressRL hands it one stretch at a time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

inline constexpr uint8_t kZeroRunEscape = 0xE7;
inline constexpr uint8_t kZeroRunLiteralEscape = 0xFF;  // after the escape: one 0xE7
inline constexpr uint32_t kZeroRunMinRun = 3;           // after the escape: n + 3 zeros

class ZeroRunDecoder {
public:
    void Reset() { escape_ = 0; }
    bool EscapePending() const { return escape_ != 0; }

    // Decodes `length` coded bytes into out[pos .. capacity), advancing pos. Returns
    // false when a byte or a zero run does not fit: the bytes that fit are written (a
    // zero run is cut at the end), pos is then `capacity` and decoding stops there.
    bool Decode(const uint8_t* in, size_t length, uint8_t* out, size_t capacity, size_t& pos);

    // The decoded length of `length` coded bytes, nothing written.
    uint64_t Count(const uint8_t* in, size_t length);

private:
    uint32_t escape_ = 0;  // 1 while an escape byte waits for the byte after it
};

}  // namespace base
