// Test-side zero-run coder and a byte-by-byte reference decoder, written straight from
// the coding rules, to build inputs and expected outputs for the decoders under test.
#pragma once

#include <cstdint>
#include <vector>

namespace zerorun_test {

// Codes zeros as runs (0xE7 n for n + 3 zeros, pieces of 257 while a run lasts; one
// or two zeros as themselves) and 0xE7 as 0xE7 0xFF.
inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& src)
{
    std::vector<uint8_t> out;
    size_t zeros = 0;
    auto flush = [&] {
        if (zeros >= 3) {
            out.push_back(0xE7);
            out.push_back(uint8_t(zeros - 3));
        } else {
            out.insert(out.end(), zeros, 0);
        }
        zeros = 0;
    };
    for (uint8_t b : src) {
        if (b == 0) {
            if (zeros == 257) {
                out.push_back(0xE7);
                out.push_back(0xFE);
                zeros = 0;
            }
            ++zeros;
            continue;
        }
        flush();
        if (b == 0xE7) {
            out.push_back(0xE7);
            out.push_back(0xFF);
        } else {
            out.push_back(b);
        }
    }
    flush();
    return out;
}

inline std::vector<uint8_t> Decode(const std::vector<uint8_t>& coded)
{
    std::vector<uint8_t> out;
    bool escape = false;
    for (uint8_t c : coded) {
        if (escape) {
            if (c == 0xFF)
                out.push_back(0xE7);
            else
                out.insert(out.end(), size_t(c) + 3, 0);
            escape = false;
        } else if (c == 0xE7) {
            escape = true;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace zerorun_test
