// The order of byte strings for the tests that sort keys: unsigned bytes
// compared through memcmp over the common length, a string before its own
// extensions (the order of std::vector<uint8_t>'s operators). Header only: the
// helper programs use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace kvtest {

// Below zero, zero or above zero as a sorts before, with or after b.
inline int CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    const size_t common = std::min(a.size(), b.size());
    if (common != 0) {
        if (const int c = std::memcmp(a.data(), b.data(), common); c != 0)
            return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Entries of a key and a number, by key and then by number.
struct KeyThenNumber {
    template <class Number>
    bool operator()(const std::pair<std::vector<uint8_t>, Number>& a,
                    const std::pair<std::vector<uint8_t>, Number>& b) const
    {
        const int c = CompareBytes(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    }
};

}  // namespace kvtest
