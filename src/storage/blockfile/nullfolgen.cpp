#include "storage/blockfile/nullfolgen.h"

#include <cstring>

#include "base/compress/zerorun.h"

namespace {

constexpr uint32_t kLongestRun = 257;  // 0xE7 0xFE

}  // namespace

bool FileSub_KomprimiereNullfolgen(uint8_t* dest, uint32_t& length, const uint8_t* source, uint32_t sourceLength)
{
    const int64_t stop = int64_t(length) - 4;  // the output must stay below this after every source byte
    uint32_t out = 0;
    uint32_t zeros = 0;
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
    for (uint32_t i = 0; i < sourceLength; ++i) {
        const uint8_t b = source[i];
        if (b == 0) {
            if (zeros == kLongestRun - 1) {
                dest[out++] = base::kZeroRunEscape;
                dest[out++] = uint8_t(kLongestRun - base::kZeroRunMinRun);
                zeros = 0;
            } else {
                ++zeros;
            }
        } else {
            flush();
            if (b == base::kZeroRunEscape) {
                dest[out++] = base::kZeroRunEscape;
                dest[out++] = base::kZeroRunLiteralEscape;
            } else {
                // A stretch of plain bytes is copied as it is: the output reaches
                // the stop within it exactly when the stretch is at least as long
                // as the room left.
                uint32_t j = i + 1;
                while (j < sourceLength && source[j] != 0 && source[j] != base::kZeroRunEscape)
                    ++j;
                const uint32_t stretch = j - i;
                if (int64_t(out) + stretch >= stop)
                    return false;
                std::memcpy(dest + out, source + i, stretch);
                out += stretch;
                i = j - 1;
                continue;
            }
        }
        if (int64_t(out) >= stop)
            return false;
    }
    flush();
    length = out;
    return true;
}

bool FileSub_ExpandiereNullfolgen(uint8_t* dest, uint32_t& length, const uint8_t* source, uint32_t sourceLength)
{
    base::ZeroRunDecoder decoder;
    size_t pos = 0;
    const bool complete = decoder.Decode(source, sourceLength, dest, length, pos);
    length = uint32_t(pos);
    return complete;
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
