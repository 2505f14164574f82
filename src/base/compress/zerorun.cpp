#include "base/compress/zerorun.h"

#include <cstring>

namespace {

// Writes n zero bytes at out[pos], advancing pos; false when they do not fit
// (the bytes that fit are written and pos is then `capacity`).
bool PutZeros(uint8_t* out, size_t capacity, size_t& pos, size_t n)
{
    const size_t room = capacity - pos;
    if (n > room) {
        std::memset(out + pos, 0, room);
        pos = capacity;
        return false;
    }
    std::memset(out + pos, 0, n);
    pos += n;
    return true;
}

}  // namespace

bool base::ZeroRunDecoder::Decode(const uint8_t* in, size_t length, uint8_t* out, size_t capacity, size_t& pos)
{
    size_t i = 0;
    while (i < length) {
        if (escape_) {
            const uint8_t c = in[i++];
            escape_ = 0;
            if (c == base::kZeroRunLiteralEscape) {
                if (pos >= capacity)
                    return false;
                out[pos++] = base::kZeroRunEscape;
            } else if (!PutZeros(out, capacity, pos, size_t(c) + base::kZeroRunMinRun)) {
                return false;
            }
            continue;
        }
        // Zero runs that follow one another (a record's empty fields are long
        // stretches of them) are written as one.
        size_t zeros = 0;
        while (i + 1 < length && in[i] == base::kZeroRunEscape && in[i + 1] != base::kZeroRunLiteralEscape) {
            zeros += size_t(in[i + 1]) + base::kZeroRunMinRun;
            i += 2;
        }
        if (zeros) {
            if (!PutZeros(out, capacity, pos, zeros))
                return false;
            continue;
        }
        // Copy the literal stretch up to the next escape byte in one piece.
        const void* hit = std::memchr(in + i, base::kZeroRunEscape, length - i);
        const size_t end = hit ? size_t(static_cast<const uint8_t*>(hit) - in) : length;
        const size_t lit = end - i;
        const size_t room = capacity - pos;
        if (lit > room) {
            std::memcpy(out + pos, in + i, room);
            pos = capacity;
            return false;
        }
        if (lit) {
            std::memcpy(out + pos, in + i, lit);
            pos += lit;
        }
        i = end;
        if (i < length) {
            escape_ = 1;
            ++i;
        }
    }
    return true;
}

uint64_t base::ZeroRunDecoder::Count(const uint8_t* in, size_t length)
{
    uint64_t total = 0;
    size_t i = 0;
    while (i < length) {
        if (escape_) {
            const uint8_t c = in[i++];
            escape_ = 0;
            total += c == base::kZeroRunLiteralEscape ? 1 : uint64_t(c) + base::kZeroRunMinRun;
            continue;
        }
        const void* hit = std::memchr(in + i, base::kZeroRunEscape, length - i);
        const size_t end = hit ? size_t(static_cast<const uint8_t*>(hit) - in) : length;
        total += end - i;
        i = end;
        if (i < length) {
            escape_ = 1;
            ++i;
        }
    }
    return total;
}
