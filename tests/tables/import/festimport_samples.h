// Sample files of fixed-length records for the import's tests, its fuzz driver's
// starting inputs and its benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace festimport {

// N records of length L (at least 10): a blank-padded number "  123", a date (day,
// month, 16-bit year 2021), "J" or "N", and from byte 10 on a zero-padded text.
inline std::vector<uint8_t> BeispielDatei(uint32_t N, uint32_t L)
{
    std::vector<uint8_t> d;
    d.reserve(size_t(N) * L);
    for (uint32_t r = 0; r < N; ++r) {
        const std::string zahl = "  " + std::to_string(100 + r % 900);
        d.insert(d.end(), zahl.begin(), zahl.end());
        for (uint8_t b : {uint8_t(1 + r % 28), uint8_t(1 + r % 12), uint8_t(0xE5), uint8_t(0x07)})
            d.push_back(b);
        d.push_back(r % 3 == 1 ? 'N' : 'J');
        const std::string name = "Kunde " + std::to_string(r % 1000);
        for (uint32_t i = 10; i < L; ++i)
            d.push_back(i - 10 < name.size() ? uint8_t(name[i - 10]) : 0);
    }
    return d;
}

}  // namespace festimport
