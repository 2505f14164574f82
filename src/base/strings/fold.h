// Character folding of code page 1252 texts: the sort map, the search map, the
// second letters of umlauts and ligatures, and the collation map of index keys.
// Every place that builds or compares keys uses these tables, so that a key built
// in one place matches one built in another.
#pragma once

#include <array>
#include <cstdint>

namespace base {

template <int N>
class CStrN;

}  // namespace base

using CStr200 = base::CStrN<200>;
using CStr2000 = base::CStrN<2000>;

namespace base {

namespace fold_detail {

using Map = std::array<unsigned char, 256>;

constexpr Map BuildSortMap()
{
    Map m{};
    for (int b = 0; b < 256; ++b)
        m[b] = static_cast<unsigned char>(b);
    for (int b = 0x00; b <= 0x1F; ++b)
        m[b] = ' ';
    m[0x27] = '-';
    m[0x2F] = '-';
    for (int b = 'a'; b <= 'z'; ++b)
        m[b] = static_cast<unsigned char>(b - 0x20);
    m[0x80] = ' ';
    m[0x81] = ' ';
    m[0x8A] = 'S';
    m[0x8C] = 'O';
    for (int b = 0x8D; b <= 0x90; ++b)
        m[b] = ' ';
    m[0x9A] = 'S';
    m[0x9C] = 'O';
    m[0x9D] = ' ';
    m[0x9E] = ' ';
    m[0x9F] = 'Y';
    m[0xA0] = ' ';
    for (int b = 0xC0; b <= 0xC6; ++b)
        m[b] = 'A';
    m[0xC7] = 'C';
    for (int b = 0xC8; b <= 0xCB; ++b)
        m[b] = 'E';
    for (int b = 0xCC; b <= 0xCF; ++b)
        m[b] = 'I';
    m[0xD0] = 'D';
    m[0xD1] = 'N';
    for (int b = 0xD2; b <= 0xD6; ++b)
        m[b] = 'O';
    m[0xD8] = 'O';
    for (int b = 0xD9; b <= 0xDC; ++b)
        m[b] = 'U';
    m[0xDD] = 'Y';
    m[0xDE] = 'T';
    m[0xDF] = 'S';
    for (int b = 0xE0; b <= 0xFE; ++b)
        m[b] = m[b - 0x20];
    m[0xF7] = 0xF7;
    m[0xFF] = 'Y';
    return m;
}

constexpr Map BuildSearchMap()
{
    Map m = BuildSortMap();
    m[0x27] = ' ';
    m[0x2D] = ' ';
    m[0x2F] = ' ';
    m[0x4A] = 'I';
    m[0x6A] = 'I';
    m[0x59] = 'I';
    m[0x79] = 'I';
    return m;
}

constexpr std::array<unsigned char, 128> BuildSecondLetters()
{
    std::array<unsigned char, 128> m{};
    constexpr int withE[] = {0x8C, 0x9C, 0x9F, 0xFF, 0xC4, 0xC5, 0xC6, 0xE4,
                             0xE5, 0xE6, 0xD6, 0xD8, 0xF6, 0xF8, 0xDC, 0xFC};
    for (int b : withE)
        m[b - 0x80] = 'E';
    m[0xDF - 0x80] = 'S';
    return m;
}

constexpr Map BuildAsciiMap()
{
    Map m = BuildSortMap();
    constexpr unsigned char high[64] = {
        0x45, 0x2D, 0x2C, 0x66, 0x22, 0x2E, 0x2B, 0x2B, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x2D, 0x5A, 0x2D,
        0x2D, 0x27, 0x27, 0x22, 0x22, 0x2E, 0x2D, 0x2D, 0x7E, 0x2D, 0x53, 0x3E, 0x4F, 0x2D, 0x5A, 0x59,
        0x2D, 0x21, 0x43, 0x50, 0x43, 0x59, 0x2D, 0x24, 0x2D, 0x43, 0x41, 0x22, 0x21, 0x2D, 0x52, 0x2D,
        0x4F, 0x2D, 0x32, 0x33, 0x27, 0x55, 0x50, 0x2D, 0x2D, 0x31, 0x4F, 0x22, 0x34, 0x32, 0x33, 0x3F,
    };
    for (int i = 0; i < 64; ++i)
        m[0x80 + i] = high[i];
    m[0xDF] = '-';
    return m;
}

}  // namespace fold_detail

}  // namespace base

// The sort map: upper case, accents dropped, apostrophe and slash as '-'.
inline constexpr std::array<unsigned char, 256> SortFoldMap = base::fold_detail::BuildSortMap();
// The search map: as the sort map, with ' - / as blanks and J, Y as 'I'.
inline constexpr std::array<unsigned char, 256> SearchFoldMap = base::fold_detail::BuildSearchMap();
// For a byte of 0x80 and above (index byte - 0x80): the letter that follows its
// mapped letter when it is spelled out ('Ä' -> "AE"), or 0.
inline constexpr std::array<unsigned char, 128> SecondLetterMap = base::fold_detail::BuildSecondLetters();
// The collation map of index keys: every byte to printable ASCII; never combined
// with the second letters.
inline constexpr std::array<unsigned char, 256> AsciiFoldMap = base::fold_detail::BuildAsciiMap();

namespace base {

// The second letter of a byte, or 0.
inline unsigned char SecondLetter(unsigned char b) { return b >= 0x80 ? SecondLetterMap[b - 0x80] : 0; }

}  // namespace base

// Folds one byte into out (one or two bytes); returns how many were written.
inline int SortFold(unsigned char b, unsigned char* out)
{
    out[0] = SortFoldMap[b];
    const unsigned char second = base::SecondLetter(b);
    if (!second)
        return 1;
    out[1] = second;
    return 2;
}
inline int SearchFold(unsigned char b, unsigned char* out)
{
    out[0] = SearchFoldMap[b];
    const unsigned char second = base::SecondLetter(b);
    if (!second)
        return 1;
    out[1] = second;
    return 2;
}

// Upper case of one byte: a-z, à..ö and ø..þ; every other byte unchanged.
unsigned char ToUpperAnsi(unsigned char c);

// True when the first n characters of a and of b (each also ending at its NUL)
// fold with SortFold to the same bytes. Each side is compared over at most its
// first 300 folded bytes.
bool EqualsSortFolded(const char* a, uint16_t n, const char* b);

// True when the whole name folds like "KorvandiStarter.exe".
bool IsStarterExeName(const char* name);

// Sort key of a list cell: a leading '~' with a following character is passed
// over, then `skip` further characters; the rest is folded into out (at most
// 2000 bytes); a non-zero width cuts or pads the key with blanks to that width.
CStr2000& MakeFoldedKey(CStr2000& out, const char* text, uint16_t width, uint8_t skip);

// Normalises groups of letters and digits: 'AB 12c', 'ab-12 C' and 'AB12C' all
// become groups joined by '-' ("AB-12-c"). Other characters are removed, '*'
// stays. A text that grows past its capacity is cut.
void HyphenateAlnumGroups(CStr200& text);
void HyphenateAlnumGroups2000(CStr2000& text);
