#include "base/strings/fold.h"

#include "base/strings/cstr.h"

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
