/*
 * Converts between code page 1252 and Unicode. A byte is its own character, except 0x80..0x9F,
 * which go through the 32-entry table; the reverse direction searches that same table. The
 * whole-text converters to UTF-16 and UTF-8 pass each byte through Cp1252ToUnicode. Those from
 * UTF-16 and UTF-8 first decode each character, then ask UnicodeToCp1252 and write the replacement
 * byte wherever it answers -1. Case folding maps byte to byte, so the no-case equality compares
 * two texts position by position after folding.
 */
#include "platform/text/cp1252.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

// 0x80..0x9F; the rest of the code page equals Unicode's first 256 characters.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Writes one to three bytes. The callers pass only results of Cp1252ToUnicode, which fit in 16
// bits, so no four-byte form is needed. Example: 0xE9 takes the two-byte branch, giving 0xC0|0x03
// = 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

}  // namespace

char16_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

int UnicodeToCp1252(char32_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<int>(ch);
    // Characters 0x80..0x9F also reach this search, so they map back only to a byte whose table
    // entry holds them.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch)
            return 0x80 + i;
    return -1;
}

std::u16string Cp1252ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out += Cp1252ToUnicode(static_cast<unsigned char>(c));
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text, char replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        // A high unit counts as a pair only when a low unit follows it. A lone surrogate unit
        // falls through and is looked up on its own.
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;  // a surrogate pair is outside the code page
            out += replacement;
            continue;
        }
        int b = UnicodeToCp1252(ch);
        out += b < 0 ? replacement : static_cast<char>(b);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    // Bytes from 0x80 up take two or three UTF-8 bytes, so this is only a starting size; the
    // string grows past it as needed.
    out.reserve(text.size() + text.size() / 4);
    for (char c : text)
        AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement)
{
    // ASCII is the same in both.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // The lead byte sets the length and its payload bits. Example: C3 A9 gives ch = 0x03 and len =
    // 2; the continuation byte makes (0x03 << 6) | 0x29 = 0xE9, which UnicodeToCp1252 returns as
    // byte 0xE9.
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t ch;
        size_t len;
        if (c < 0x80) {
            ch = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            ch = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            ch = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            ch = c & 0x07;
            len = 4;
        } else {
            // A stray continuation byte, or a lead byte of 0xF8 or more, becomes one replacement
            // byte.
            out += replacement;
            ++i;
            continue;
        }
        bool ok = i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                ch = (ch << 6) | (cc & 0x3F);
        }
        // A sequence cut off by the end of the text, or broken by a byte that is not 10xxxxxx,
        // gives one replacement and steps one byte only. The bytes after it are then decoded
        // afresh as leads of their own.
        if (!ok) {
            out += replacement;
            ++i;
            continue;
        }
        int b = UnicodeToCp1252(ch);
        out += b < 0 ? replacement : static_cast<char>(b);
        i += len;
    }
    return out;
}

}  // namespace platform

namespace platform {

unsigned char Cp1252ToUpper(unsigned char c)
{
    // Example: 0xE9 becomes 0xC9 by subtracting 0x20. 0xF7 is excluded from this range and comes
    // back unchanged.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            return c;
    }
}

bool Cp1252EqualNoCase(std::string_view a, std::string_view b)
{
    // Folding never changes a text's length, so texts of different sizes can never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Cp1252ToUpper(static_cast<unsigned char>(a[i])) != Cp1252ToUpper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace platform
