/*
 * Derives a 2,048-byte key table from a key text and XORs login data with bytes from that table,
 * along a walk fixed by a 6-byte header. MakeScrambleHeader builds the header and Scramble checks
 * it. The header holds two marker bit-fields, a 16-bit start value, and the low 12 bits of the
 * length, with the remaining bits taken from the caller's random values. Scramble derives a start
 * index and an odd step from the start value and the selector, so both sides get the same key run.
 * ArchiveMask is separate: it XORs a fixed mask over whole 8-byte groups.
 */
#include "scramble.h"

#include <array>
#include <cstdlib>
#include <string>

#include "known_vectors.h"
#include "wire.h"

namespace kvpeer {

namespace {

constexpr size_t kTable = 2048;

std::array<uint8_t, kTable> MakeKeyTable()
{
    const char* env = std::getenv("KV_ZUGANGSDATEN_SCHLUESSEL");
    const std::string keyText = env ? env : "KV-Zugangsdaten/2048/a7c3-59e1-Starter";
    // FNV-1a of the key text starts a split-mix generator that fills the table.
    uint64_t state = 0xCBF29CE484222325ull;
    for (unsigned char c : keyText) {
        state ^= c;
        state *= 0x100000001B3ull;
    }
    std::array<uint8_t, kTable> t{};
    for (size_t i = 0; i < kTable; i += 8) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        StoreLE64(&t[i], z);
    }
    return t;
}

}  // namespace

void MakeScrambleHeader(uint8_t head[6], uint32_t length, uint8_t rnd0, uint8_t rnd1, uint16_t start, uint8_t rnd4)
{
    head[0] = uint8_t((rnd0 & 0xF8) | kMarker0);
    head[1] = uint8_t((rnd1 & 0xF0) | kMarker1);
    StoreLE16(head + 2, start);
    // Only 12 bits hold the length: length 0x123 with rnd4 9 gives the word 0x9123. Scramble
    // compares these bits with the full length, so a length above 4,095 is refused.
    StoreLE16(head + 4, uint16_t((length & 0xFFF) | uint32_t(rnd4 & 0xF) << 12));
}

bool Scramble(uint8_t* data, uint32_t length, const uint8_t head[6], int selector)
{
    if ((head[0] & 7) != kMarker0 || (head[1] & 0xF) != kMarker1 || (LoadLE16(head + 4) & 0xFFF) != length)
        return false;
    // The table is built once, on the first call, so the environment variable is read only then.
    static const std::array<uint8_t, kTable> table = MakeKeyTable();
    const uint32_t start = LoadLE16(head + 2);
    // An odd step visits all 2,048 entries before it repeats; zero entries are
    // passed over.
    uint32_t index = (start * 5u + uint32_t(selector) * 0x2B7u) & 0x7FFu;
    const uint32_t step = ((((start >> 4) ^ (start * 3u)) << 1) | 1u) & 0x7FFu;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t key = 0;
        for (size_t tries = 0; tries < kTable && key == 0; ++tries) {
            index = (index + step) & 0x7FFu;
            key = table[index];
        }
        data[i] ^= key;
    }
    return true;
}

void ArchiveMask(uint8_t* data, size_t length)
{
    for (size_t g = 0; g + 8 <= length; g += 8) {
        StoreLE32(data + g, LoadLE32(data + g) ^ kArchiveMask);
        StoreLE32(data + g + 4, LoadLE32(data + g + 4) ^ kArchiveMask);
    }
}

}  // namespace kvpeer
