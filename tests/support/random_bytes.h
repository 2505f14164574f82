// Reproducible test data: bytes drawn from a generator seeded by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kvtest {

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t start)
{
    std::mt19937 rng(start);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

}  // namespace kvtest
