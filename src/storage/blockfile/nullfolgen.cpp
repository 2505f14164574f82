#include "storage/blockfile/nullfolgen.h"

#include <bit>
#include <cstring>

#include "base/compress/zerorun.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kLongestRun = 257;  // 0xE7 0xFE
constexpr uint64_t kLowBytes = 0x0101010101010101ull;

// n bytes (one to two words W) moved as two words that overlap.
template <typename W>
inline void MovePair(uint8_t* d, const uint8_t* s, uint32_t n)
{
    W a, b;
    std::memcpy(&a, s, sizeof(W));
    std::memcpy(&b, s + n - sizeof(W), sizeof(W));
    std::memcpy(d, &a, sizeof(W));
    std::memcpy(d + n - sizeof(W), &b, sizeof(W));
}

// n (0 to 15) bytes copied in at most two overlapping moves.
inline void CopyShort(uint8_t* d, const uint8_t* s, uint32_t n)
{
    if (n >= 8)
        MovePair<uint64_t>(d, s, n);
    else if (n >= 4)
        MovePair<uint32_t>(d, s, n);
    else if (n >= 2)
        MovePair<uint16_t>(d, s, n);
    else if (n == 1)
        d[0] = s[0];
}

// n (3 or more) zero bytes, in overlapping words: nothing written past d + n.
inline void ZeroShort(uint8_t* d, uint32_t n)
{
    const uint64_t zero = 0;
    if (n < 8) {
        const uint32_t z = 0;
        if (n >= 4) {
            std::memcpy(d, &z, 4);
            std::memcpy(d + n - 4, &z, 4);
        } else {
            std::memcpy(d, &z, 2);
            std::memcpy(d + n - 2, &z, 2);
        }
        return;
    }
    for (uint32_t k = 0; k + 8 < n; k += 8)
        std::memcpy(d + k, &zero, 8);
    std::memcpy(d + n - 8, &zero, 8);
}

// The length of the run of zero bytes at s (up to n).
inline uint32_t ZeroRunAt(const uint8_t* s, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        const unsigned other = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu;
        if (other)
            return k + uint32_t(std::countr_zero(other));
    }
#endif
    while (k < n && s[k] == 0)
        ++k;
    return k;
}

// The length of the stretch of bytes at s (up to n) that are neither zero nor the escape.
inline uint32_t PlainStretchAt(const uint8_t* s, uint32_t n)
{
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i escape = _mm_set1_epi8(static_cast<char>(base::kZeroRunEscape));
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        const unsigned stops =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, escape))));
        if (stops)
            return k + uint32_t(std::countr_zero(stops));
    }
#endif
    while (k < n && s[k] != 0 && s[k] != base::kZeroRunEscape)
        ++k;
    return k;
}

}  // namespace

// The test after every source byte comes down to the output before each byte's
// output is added: it only grows, and zeros held back add nothing until the next
// byte that is not a zero (or the end, which is not tested) writes them. So runs
// and plain stretches are taken whole, and each addition is tested before it is
// written: nothing is written that would reach the stop.
bool FileSub_KomprimiereNullfolgen(uint8_t* dest, uint32_t& length, const uint8_t* source, uint32_t sourceLength)
{
    const int64_t stop = int64_t(length) - 4;  // the output must stay below this after every source byte
    if (sourceLength > 0 && stop <= 0)
        return false;  // the first byte meets the stop whatever it adds
    uint32_t out = 0;
    uint32_t zeros = 0;  // held back, fewer than kLongestRun
    auto flush = [&] {
        if (zeros == 1) {
            dest[out++] = 0;
        } else if (zeros == 2) {
            dest[out++] = 0;
            dest[out++] = 0;
        } else if (zeros >= base::kZeroRunMinRun) {
            dest[out++] = base::kZeroRunEscape;
            dest[out++] = uint8_t(zeros - base::kZeroRunMinRun);
        }
        zeros = 0;
    };
    uint32_t i = 0;
    while (i < sourceLength) {
        const uint8_t b = source[i];
        if (b == 0) {
            const uint32_t run = ZeroRunAt(source + i, sourceLength - i);
            i += run;
            // Each full piece of the longest run is written as its last zero comes.
            for (uint32_t pieces = run / kLongestRun; pieces; --pieces) {
                if (int64_t(out) + 2 >= stop)
                    return false;
                dest[out++] = base::kZeroRunEscape;
                dest[out++] = uint8_t(kLongestRun - base::kZeroRunMinRun);
            }
            zeros = run % kLongestRun;
            continue;
        }
        // The zeros held back (two bytes at most) come before this byte's output,
        // which the test below takes in.
        flush();
        if (b == base::kZeroRunEscape) {
            if (int64_t(out) + 2 >= stop)
                return false;
            dest[out++] = base::kZeroRunEscape;
            dest[out++] = base::kZeroRunLiteralEscape;
            ++i;
            continue;
        }
        // A stretch of plain bytes is copied as it is: the output reaches the stop
        // within it exactly when the stretch is at least as long as the room left.
        const uint32_t stretch = PlainStretchAt(source + i, sourceLength - i);
        if (int64_t(out) + stretch >= stop)
            return false;
        std::memcpy(dest + out, source + i, stretch);
        out += stretch;
        i += stretch;
    }
    flush();
    length = out;
    return true;
}

bool FileSub_ExpandiereNullfolgen(uint8_t* dest, uint32_t& length, const uint8_t* source, uint32_t sourceLength)
{
    if constexpr (std::endian::native != std::endian::little) {
        base::ZeroRunDecoder decoder;
        size_t pos = 0;
        const bool complete = decoder.Decode(source, sourceLength, dest, length, pos);
        length = uint32_t(pos);
        return complete;
    }
    // A whole coded record in one piece, as the decoder of base/compress
    // decodes it (the same bytes written, the same length and answer), with the
    // short stretches of a record taken eight bytes at a time: nothing is
    // written past what the record decodes to or past the capacity.
    const uint32_t capacity = length;
    uint32_t i = 0, out = 0;
    const auto stop = [&](uint32_t at) {
        length = at;
        return false;
    };
    while (i < sourceLength) {
        if (source[i] == base::kZeroRunEscape) {
            if (i + 1 >= sourceLength)
                break;  // an escape at the very end stands for nothing
            const uint8_t a = source[i + 1];
            i += 2;
            if (a == base::kZeroRunLiteralEscape) {
                if (out >= capacity)
                    return stop(capacity);
                dest[out++] = base::kZeroRunEscape;
                continue;
            }
            const uint32_t run = uint32_t(a) + base::kZeroRunMinRun;
            if (run > capacity - out) {
                std::memset(dest + out, 0, capacity - out);
                return stop(capacity);
            }
            ZeroShort(dest + out, run);
            out += run;
            continue;
        }
        // A literal stretch up to the next escape byte.
#if defined(__SSE2__)
        bool stretchDone = false;
        while (sourceLength - i >= 16 && capacity - out >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            const unsigned found =
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(base::kZeroRunEscape)))));
            if (found == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + out), v);
                i += 16;
                out += 16;
                continue;
            }
            const uint32_t k = uint32_t(std::countr_zero(found));
            CopyShort(dest + out, source + i, k);
            i += k;
            out += k;
            stretchDone = true;
            break;
        }
        if (stretchDone)
            continue;
#endif
        while (sourceLength - i >= 8 && capacity - out >= 8) {
            uint64_t w;
            std::memcpy(&w, source + i, 8);
            const uint64_t x = w ^ (kLowBytes * base::kZeroRunEscape);
            const uint64_t found = (x - kLowBytes) & ~x & (kLowBytes * 0x80);  // the lowest is exact
            if (found == 0) {
                std::memcpy(dest + out, &w, 8);
                i += 8;
                out += 8;
                continue;
            }
            const uint32_t k = uint32_t(std::countr_zero(found)) / 8;
            CopyShort(dest + out, source + i, k);
            i += k;
            out += k;
            break;
        }
        while (i < sourceLength && source[i] != base::kZeroRunEscape) {
            if (out >= capacity)
                return stop(capacity);
            dest[out++] = source[i++];
        }
    }
    length = out;
    return true;
}

uint64_t FileSub_LaengeNullfolgen(const uint8_t* source, uint32_t sourceLength, uint8_t& escape)
{
    base::ZeroRunDecoder decoder;
    uint64_t n = 0;
    if (escape) {
        const uint8_t e = base::kZeroRunEscape;
        n += decoder.Count(&e, 1);
    }
    n += decoder.Count(source, sourceLength);
    escape = decoder.EscapePending() ? 1 : 0;
    return n;
}
