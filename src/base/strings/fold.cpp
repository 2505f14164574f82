#include "base/strings/fold.h"

#include <bit>
#include <cstring>

#include "base/strings/cstr.h"
#include "base/strings/searchfold.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Folds the first n characters of a text (ending at its NUL) with the sort fold
// into buf; stops once `limit` bytes were produced (an expansion begun before the
// limit completes, so buf needs limit + 1 bytes). Returns the folded length.
int SortFoldInto(const char* text, int n, unsigned char* buf, int limit)
{
    int out = 0;
    if (!text)
        return 0;
    for (int i = 0; i < n && text[i] && out < limit; ++i)
        out += SortFold(static_cast<unsigned char>(text[i]), buf + out);
    return out;
}

template <int N>
void Hyphenate(base::CStrN<N>& text)
{
    enum State { kStart, kAfterRemoval, kLetters, kDigits };
    char out[N + 1];
    int len = 0;
    State s = kStart;
    const char* src = text.GetText();
    const int srcLen = text.Length();
    for (int i = 0; i < srcLen; ++i) {
        const char c = src[i];
        const unsigned char k = SearchFoldMap[static_cast<unsigned char>(c)];
        if (k == '*') {
            if (len < N)
                out[len++] = c;
            s = kStart;
            continue;
        }
        const bool digit = k >= '0' && k <= '9';
        const bool letter = k >= 'A' && k <= 'Z';
        if (!digit && !letter) {
            s = kAfterRemoval;
            continue;
        }
        if ((s == kAfterRemoval || (s == kLetters && digit) || (s == kDigits && letter)) && len < N)
            out[len++] = '-';
        if (len < N)
            out[len++] = c;
        s = digit ? kDigits : kLetters;
    }
    out[len] = 0;
    text.Assign(out);
}

}  // namespace

unsigned char ToUpperAnsi(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 0x20);
    if ((c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE))
        return static_cast<unsigned char>(c - 0x20);
    return c;
}

bool EqualsSortFolded(const char* a, uint16_t n, const char* b)
{
    constexpr int kLimit = 300;
    unsigned char fa[kLimit + 1];
    unsigned char fb[kLimit + 1];
    const int la = SortFoldInto(a, n, fa, kLimit);
    const int lb = SortFoldInto(b, n, fb, kLimit);
    if (la != lb)
        return false;
    for (int i = 0; i < la; ++i)
        if (fa[i] != fb[i])
            return false;
    return true;
}

bool IsStarterExeName(const char* name)
{
    static constexpr char kName[] = "KorvandiStarter.exe";
    if (!name)
        return false;
    // The starter's name has no letter that expands, so each folded byte of the
    // name must meet the folded byte of the same position.
    int pos = 0;
    unsigned char folded[2];
    for (const char* p = name; *p; ++p) {
        const int n = SortFold(static_cast<unsigned char>(*p), folded);
        for (int i = 0; i < n; ++i, ++pos) {
            if (pos >= static_cast<int>(sizeof(kName)) - 1)
                return false;
            if (folded[i] != SortFoldMap[static_cast<unsigned char>(kName[pos])])
                return false;
        }
    }
    return pos == static_cast<int>(sizeof(kName)) - 1;
}

CStr2000& MakeFoldedKey(CStr2000& out, const char* text, uint16_t width, uint8_t skip)
{
    constexpr int kCap = 2000;
    char buf[kCap + 1];
    int len = 0;
    if (text) {
        const char* p = text;
        if (p[0] == '~' && p[1])
            p += 2;
        for (int i = 0; i < skip && *p; ++i)
            ++p;
        for (; *p && len < kCap - 1; ++p)
            len += SortFold(static_cast<unsigned char>(*p), reinterpret_cast<unsigned char*>(buf) + len);
    }
    buf[len] = 0;
    out.Assign(buf);
    if (width)
        out.SetWidth(width > kCap ? kCap : width);
    return out;
}

void HyphenateAlnumGroups(CStr200& text) { Hyphenate(text); }
void HyphenateAlnumGroups2000(CStr2000& text) { Hyphenate(text); }

namespace {

#if defined(__SSE2__)
// The search fold of sixteen bytes below 0x80 at once: control bytes, the
// apostrophe, hyphen and slash to blanks, small letters to capitals, J and Y to
// I. Taken only when it gives the table's byte for every byte below 0x80 (see
// BuildSearchFoldTable), so the table stays what decides.
inline __m128i FoldAsciiLanes(__m128i v)
{
    const __m128i small =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    v = _mm_sub_epi8(v, _mm_and_si128(small, _mm_set1_epi8(0x20)));
    const __m128i toI = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('J')), _mm_cmpeq_epi8(v, _mm_set1_epi8('Y')));
    v = _mm_or_si128(_mm_andnot_si128(toI, v), _mm_and_si128(toI, _mm_set1_epi8('I')));
    __m128i blank = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x27)));
    blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x2D)));
    blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x2F)));
    return _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, _mm_set1_epi8(0x20)));
}
#endif

}  // namespace

base::SearchFoldTable base::BuildSearchFoldTable()
{
    SearchFoldTable t{};
    for (int c = 0; c < 256; ++c) {
        // Each byte between two letters, so that neither the 0xF8 rule at the
        // start nor the trimming at the end touches it.
        char s[8] = {'A', static_cast<char>(c), 'A'};
        cstr_core::Buf b{s, 3, 6};
        cstr_core::FoldKey(b, SearchFoldMap.data(), cstr_core::FoldLimit::kWhileRoom);
        const int width = b.len - 2;
        t.width[c] = static_cast<unsigned char>(width);
        t.bytes[c][0] = static_cast<unsigned char>(s[1]);
        t.bytes[c][1] = width == 2 ? static_cast<unsigned char>(s[2]) : 0;
    }
    t.asciiSingle = std::endian::native == std::endian::little;
    for (int c = 0; c < 0x80; ++c)
        t.asciiSingle = t.asciiSingle && t.width[c] == 1;
#if defined(__SSE2__)
    t.asciiLanes = t.asciiSingle;
    for (int c = 0; c < 0x80; c += 16) {
        unsigned char in[16], folded[16];
        for (int i = 0; i < 16; ++i)
            in[i] = static_cast<unsigned char>(c + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(folded),
                         FoldAsciiLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
        for (int i = 0; i < 16; ++i)
            t.asciiLanes = t.asciiLanes && folded[i] == t.bytes[c + i][0];
    }
#endif
    return t;
}

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;

}  // namespace

int base::SearchFoldText(const char* text, int n, char* out, int cap)
{
    if (n > cap)
        n = cap;
    if (n <= 0 || static_cast<unsigned char>(text[0]) == 0xF8)
        return 0;
    const SearchFoldTable& t = SearchFoldBytes();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + n;
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    if (2 * n > cap) {
        // Not every byte may be spelled out: the text's length decides how
        // many may (the first ones that fit).
        end = p + cstr_core::StrLen(text, n);
        int room = cap - static_cast<int>(end - p);
        for (; p < end; ++p) {
            *o++ = t.bytes[*p][0];
            if (t.width[*p] == 2 && room > 0) {
                *o++ = t.bytes[*p][1];
                --room;
            }
        }
    } else {
        // Every byte may take two (2n <= cap): eight bytes at a time while
        // they are below 0x80 up to the text's NUL, else byte by byte.
#if defined(__SSE2__)
        if (t.asciiLanes) {
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const unsigned high = unsigned(_mm_movemask_epi8(v));
                const unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
                const unsigned before = nul ? (nul & (0u - nul)) - 1 : 0xFFFFu;
                if (high & before)
                    break;  // a byte that may spell out, before the end
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), FoldAsciiLanes(v));
                if (nul) {
                    o += std::countr_zero(nul);
                    p = end;  // the text ends at its NUL
                    break;
                }
                o += 16;
                p += 16;
            }
        }
#endif
        if (t.asciiSingle) {
            while (end - p >= 8) {
                unsigned char in[8], folded[8];
                uint64_t w;
                std::memcpy(in, p, 8);
                std::memcpy(&w, in, 8);
                const uint64_t high = w & kHighBits;
                const uint64_t nul = (w - kLowBits) & ~w & kHighBits;  // its lowest bit is exact
                const uint64_t before = nul ? (nul & (0 - nul)) - 1 : ~uint64_t(0);
                if (high & before)
                    break;  // a byte that may spell out, before the end
                for (int i = 0; i < 8; ++i)
                    folded[i] = t.bytes[in[i]][0];
                std::memcpy(o, folded, 8);
                if (nul) {
                    o += std::countr_zero(nul) / 8;
                    p = end;  // the text ends at its NUL
                    break;
                }
                o += 8;
                p += 8;
            }
        }
        for (; p < end && *p; ++p) {
            std::memcpy(o, t.bytes[*p], 2);
            o += t.width[*p];
        }
    }
    int len = static_cast<int>(o - reinterpret_cast<unsigned char*>(out));
    while (len > 0 && out[len - 1] == ' ')
        --len;
    return len;
}
