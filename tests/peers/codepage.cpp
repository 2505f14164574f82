/*
 * Converts between UTF-8 and code page 1252, and uppercases single 1252 bytes. Both directions
 * read one table for the bytes 0x80 to 0x9F. Every byte from 0xA0 up stands for the code point of
 * the same value, so only that range needs a lookup.
 */
#include "codepage.h"

namespace kvpeer {

namespace {

// The characters of the bytes 0x80 to 0x9F, 0 where 1252 has none.
constexpr uint16_t kSpecial[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code page 1252 byte of a character from 0x80 to 0x9F, or 0 where 1252 has none.
uint8_t Cp1252Special(uint32_t c)
{
    // Zero slots are skipped so that a character 0 never maps into the range.
    for (uint8_t i = 0; i < 32; ++i)
        if (kSpecial[i] != 0 && kSpecial[i] == c)
            return uint8_t(0x80 + i);
    return 0;
}

}  // namespace

uint8_t Upper1252(uint8_t c)
{
    // Lowercase letters sit 0x20 above their capitals, e.g. 0xE4 becomes 0xC4; 0xF7 is excluded.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return uint8_t(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;
        case 0x9C:
            return 0x8C;
        case 0x9E:
            return 0x8E;
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

std::optional<std::string> Cp1252FromUtf8(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        // n counts the continuation bytes from the lead byte; stray continuation bytes and leads
        // from 0xF8 up give -1.
        const int n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // i + n is the index of the last continuation byte, which must lie inside s.
        if (n < 0 || i + size_t(n) >= s.size())
            return std::nullopt;
        // Keeps the lead byte's payload bits (0x1F, 0x0F or 0x07). Example: C3 A4 gives 0x03 << 6
        // | 0x24 = 0xE4, output as that byte.
        uint32_t c = b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            const uint8_t f = uint8_t(s[i + size_t(k)]);
            if ((f & 0xC0) != 0x80)
                return std::nullopt;
            c = c << 6 | (f & 0x3F);
        }
        if (c >= 0xA0 && c <= 0xFF)
            out += char(c);
        else if (const uint8_t special = Cp1252Special(c))
            out += char(special);
        else
            return std::nullopt;
        i += size_t(n) + 1;
    }
    return out;
}

std::string ToCp1252(std::string_view s) { return Cp1252FromUtf8(s).value_or(std::string(s)); }

std::string Utf8From1252(std::string_view s)
{
    std::string out;
    for (const char ch : s) {
        const uint8_t b = uint8_t(ch);
        uint32_t c = b;
        // Every code point here is below 0x10000, so at most three UTF-8 bytes are written.
        if (b >= 0x80 && b < 0xA0)
            c = kSpecial[b - 0x80] != 0 ? kSpecial[b - 0x80] : 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kvpeer
