/*
 * Implements the text operations that the fixed-capacity CStrN texts forward to, working on a Buf
 * (buffer, length, capacity) that is lent in and whose length is read back afterwards. The
 * appending, inserting and padding functions cut at the capacity rather than fail, and rewrite the
 * terminator after they change the length. Upper-casing and key folding can make the text longer,
 * so they first count how many expansions fit and then rewrite the text from the back in place.
 * Fuzzy matching runs from FuzzyMatchPattern, which splits the pattern at inner '*' into parts.
 * FuzzyFindBest tries each start of a part, and FuzzyMatchHere recurses with a bounded edit count.
 */
#include "base/strings/cstr.h"

#include <charconv>
#include <cstring>

namespace base::cstr_core {

namespace {

// Indexed by a 4-bit value 0..15 to give its upper-case hexadecimal digit.
constexpr char kHex[] = "0123456789ABCDEF";

// Bytes from 0x80 up must index the 256-entry maps and compare with values such as 0xDF without
// sign extension.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
// Needs len <= cap, since t holds cap + 1 bytes.
inline void Terminate(Buf& b) { b.t[b.len] = 0; }
inline int Room(const Buf& b) { return b.cap - b.len; }

// How many expansions of a key fold take place under the rule: always the first
// ones. lastIndex is the text position of the last one that does.
int AllowedExpansions(const Buf& b, FoldLimit limit, int* lastIndex)
{
    int allowed = 0;
    *lastIndex = -1;
    for (int i = 0; i < b.len; ++i) {
        if (!base::SecondLetter(U(b.t[i])))
            continue;
        const int letterPos = i + allowed;  // where the mapped letter lands
        bool take = false;
        // kBelow199 checks only where this letter lands, so the text can still grow past the
        // capacity; FoldKey cuts it later. Example: cap 200, no earlier expansion, i = 198:
        // letterPos 198 and 199 < 200, so it is taken. The other two rules keep the grown length
        // len + allowed + 1 within the capacity.
        switch (limit) {
            case FoldLimit::kBelow199:
                take = letterPos < 199 && letterPos + 1 < b.cap;
                break;
            case FoldLimit::kMax63:
                take = allowed < 63 && b.len + allowed + 1 <= b.cap;
                break;
            case FoldLimit::kWhileRoom:
                take = b.len + allowed + 1 <= b.cap;
                break;
        }
        if (!take)
            break;
        ++allowed;
        *lastIndex = i;
    }
    return allowed;
}

// Matches the pattern from pi at text position ti with e edits so far. Edits are
// limited to 2; `bound` (at most 2) lowers that limit when the caller only wants
// results better than one it already has, which gives the same answers faster.
bool FuzzyMatchHere(const char* t, int tlen, int ti, const char* p, int plen, int pi, int& e, bool edits, int bound)
{
    while (pi < plen) {
        // The text ran out, so each remaining pattern character counts as one edit. This also
        // happens when edits is off. Example: pattern "abc", text "ab", pi 2: r = 1, accepted only
        // if e + 1 <= bound.
        if (ti >= tlen) {
            const int r = plen - pi;
            if (e + r <= bound) {
                e += r;
                return true;
            }
            return false;
        }
        // '?' matches any text character at no cost.
        if (p[pi] == '?' || p[pi] == t[ti]) {
            ++pi;
            ++ti;
            continue;
        }
        if (!edits)
            return false;
        const int e1 = e + 1;
        // e is set to the count that broke the bound, so the caller sees a failure above its
        // limit.
        if (e1 > bound) {
            e = e1;
            return false;
        }
        // Three continuations; the smallest edit count of those that match wins.
        // A continuation that matches with e1 cannot be beaten.
        int best = -1;
        const bool textMore = ti + 1 < tlen;
        const bool patternMore = pi + 1 < plen;
        // Substitution is tried only when both text and pattern have a character after this one.
        if (textMore && patternMore) {  // substitution
            int ea = e1;
            if (FuzzyMatchHere(t, tlen, ti + 1, p, plen, pi + 1, ea, edits, bound))
                best = ea;
        }
        if (textMore && best != e1) {  // an extra character in the text
            int eb = e1;
            // Once a continuation has matched, this search is bounded to best - 1, so it only
            // succeeds with fewer edits. Example: substitution matched with 2, so this one must
            // reach 1.
            if (FuzzyMatchHere(t, tlen, ti + 1, p, plen, pi, eb, edits, best < 0 ? bound : best - 1))
                best = eb;
        }
        if (patternMore && best != e1) {  // a character missing in the text
            int ec = e1;
            if (FuzzyMatchHere(t, tlen, ti, p, plen, pi + 1, ec, edits, best < 0 ? bound : best - 1))
                best = ec;
        }
        // No continuation matched; e reports the count that was tried.
        if (best < 0) {
            e = e1;
            return false;
        }
        e = best;
        return true;
    }
    return true;
}

// Best start of one pattern part in the text: the fewest edits (below 5), the
// earliest on a tie. Adds its edits (5 when not found) to total and returns the
// position or -1.
int FuzzyFindBest(const char* t, int tlen, const char* p, int plen, bool edits, int& total)
{
    constexpr int kMaxEdits = 2;
    // 5 stands for "not found" and is what gets added to total when no start matches.
    int best = 5;
    int bestPos = -1;
    // Starts up to 3 past tlen - plen are tried, so the part may overhang the text end; edits pay
    // for the missing characters. Example: tlen 10, plen 6: starts 0..7. For plen below 4 the
    // start is capped at tlen.
    int end = tlen - plen + 4;
    if (end > tlen)
        end = tlen;
    // The search ends at an exact hit. Only a strictly smaller count replaces the best, so a tie
    // keeps the earliest start.
    for (int i = 0; i < end && best > 0; ++i) {
        int e = 0;
        // Example: at first the bound is min(4, 2) = 2. After a 1-edit hit it is 0, so only an
        // exact match can replace that hit.
        const int bound = best - 1 < kMaxEdits ? best - 1 : kMaxEdits;
        if (FuzzyMatchHere(t, tlen, i, p, plen, 0, e, edits, bound) && e < best) {
            best = e;
            bestPos = i;
        }
    }
    total += best;
    return bestPos;
}

}  // namespace

int StrLen(const char* s, int max)
{
    if (!s || max <= 0)
        return 0;
    // memchr reads at most max bytes, so s needs no terminator within them; without one the result
    // is max.
    const void* nul = std::memchr(s, 0, static_cast<size_t>(max));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - s) : max;
}

void AppendBytes(Buf& b, const char* s, int n)
{
    if (!s || n <= 0)
        return;
    // memmove also handles s pointing into this buffer.
    if (n > Room(b))
        n = Room(b);
    std::memmove(b.t + b.len, s, static_cast<size_t>(n));
    b.len += n;
    Terminate(b);
}

// StrLen is limited to the room, so s is read no further than what can be taken.
void Append(Buf& b, const char* s) { AppendBytes(b, s, StrLen(s, Room(b))); }

void AppendChar(Buf& b, char c)
{
    if (b.len < b.cap) {
        b.t[b.len++] = c;
        Terminate(b);
    }
}

void AppendRepeat(Buf& b, char c, int n)
{
    if (n > Room(b))
        n = Room(b);
    if (n <= 0)
        return;
    std::memset(b.t + b.len, c, static_cast<size_t>(n));
    b.len += n;
    Terminate(b);
}

int Insert(Buf& b, int pos, const char* s, int n)
{
    // pos == len is allowed and appends.
    if (pos < 0 || pos > b.len || !s || n <= 0)
        return 0;
    if (n > b.cap - pos)
        n = b.cap - pos;
    int tail = b.len - pos;  // characters after pos that move right
    // Characters pushed past the capacity are dropped. Example: cap 10, len 9, pos 2, n 3: tail 7
    // becomes 5, two characters go, length 10.
    if (tail > b.cap - pos - n)
        tail = b.cap - pos - n;
    // The tail moves first so that s can then overwrite its old place.
    if (tail > 0)
        std::memmove(b.t + pos + n, b.t + pos, static_cast<size_t>(tail));
    std::memmove(b.t + pos, s, static_cast<size_t>(n));
    b.len = pos + n + tail;
    Terminate(b);
    // Returns the count actually inserted after cutting, which callers use to step past it.
    return n;
}

void Delete(Buf& b, int pos, int count)
{
    if (pos < 0 || pos >= b.len || count <= 0)
        return;
    if (count > b.len - pos)
        count = b.len - pos;
    std::memmove(b.t + pos, b.t + pos + count, static_cast<size_t>(b.len - pos - count));
    b.len -= count;
    Terminate(b);
}

// Lets raw bytes that contain a NUL end the text there.
void SetLengthToNul(Buf& b) { b.len = StrLen(b.t, b.len); }

void AssignPascal(Buf& b, const unsigned char* p, int maxChars)
{
    b.len = 0;
    Terminate(b);
    if (!p)
        return;
    // p[0] is the length byte; the characters follow it.
    int n = p[0];
    if (n > maxChars)
        n = maxChars;
    AppendBytes(b, reinterpret_cast<const char*>(p + 1), n);
}

void AppendPascalPadded(Buf& b, const unsigned char* p, int n)
{
    int have = p ? p[0] : 0;
    // With n <= 0 the whole string is appended and no padding is added. Example: "\3abc" with n 5
    // gives "abc  "; with n 2 it gives "ab".
    if (n > 0 && have > n)
        have = n;
    if (have > 0)
        AppendBytes(b, reinterpret_cast<const char*>(p + 1), have);
    if (n > have)
        AppendRepeat(b, ' ', n - have);
}

void AppendPadded(Buf& b, const char* s, int n)
{
    if (n <= 0)
        return;
    // Reads at most n bytes of s; a null s gives n blanks.
    const int have = StrLen(s, n);
    AppendBytes(b, s, have);
    AppendRepeat(b, ' ', n - have);
}

void AppendPrintable(Buf& b, const char* s, int n)
{
    if (!s)
        return;
    // n <= 0 means up to the terminator; bytes below 32 show as '?'.
    for (int i = 0; s[i] && (n <= 0 || i < n) && b.len < b.cap; ++i)
        AppendChar(b, U(s[i]) < 32 ? '?' : s[i]);
}

void AppendRightAligned4(Buf& b, const char* s)
{
    const int have = StrLen(s, 4);
    // Example: "7" gives "   7"; more than 4 characters keep only the first 4.
    AppendRepeat(b, ' ', 4 - have);
    AppendBytes(b, s, have);
}

void AppendBlankIfNeeded(Buf& b)
{
    if (b.len > 0 && b.t[b.len - 1] != ' ')
        AppendChar(b, ' ');
}

void AppendWord(Buf& b, const char* s)
{
    Append(b, s);
    // An empty text also gets the blank, even when s is null.
    if (b.len == 0 || b.t[b.len - 1] != ' ')
        AppendChar(b, ' ');
}

void AppendColon(Buf& b)
{
    // Example: "Name", "Name " and "Name: " all end as "Name: ", so repeated calls add nothing.
    if (b.len > 0 && b.t[b.len - 1] == ' ') {
        --b.len;
        Terminate(b);
    }
    if (b.len == 0 || b.t[b.len - 1] != ':')
        AppendChar(b, ':');
    AppendChar(b, ' ');
}

void AppendComma200(Buf& b)
{
    // Skips an empty text, fewer than 2 free places, and any text whose last or second-to-last
    // character is ','. Example: "a," and "a, " both skip, and so does "a,b".
    if (b.len == 0 || b.len >= b.cap - 1 || b.t[b.len - 1] == ',' || (b.len >= 2 && b.t[b.len - 2] == ','))
        return;
    AppendBytes(b, ", ", 2);
}

void AppendCommaLong(Buf& b)
{
    // Unlike the 200 rule, an empty text gets ", ", and only "," or ", " at the end stop it.
    if (b.len > 0 && b.t[b.len - 1] == ',')
        return;
    if (b.len >= 2 && b.t[b.len - 2] == ',' && b.t[b.len - 1] == ' ')
        return;
    AppendBytes(b, ", ", 2);
}

void AppendInParens(Buf& b, const char* s, bool blankAfterTabOrBar)
{
    // No blank before the parenthesis on an empty text or after a blank; with the flag set, also
    // none after a tab or '|'.
    bool blank = b.len > 0 && b.t[b.len - 1] != ' ';
    if (blank && blankAfterTabOrBar && (b.t[b.len - 1] == '\t' || b.t[b.len - 1] == '|'))
        blank = false;
    // Room for the text once the blank and " (" ")" are counted, so that the
    // whole stays within the capacity.
    const int room = b.cap - b.len - (blank ? 1 : 0) - 3;
    // Example: cap 200, len 190, blank needed: room 6, so the text is cut to 6 and the result is
    // 199 long.
    if (room <= 0)
        return;
    const int n = StrLen(s, room);
    if (blank)
        AppendChar(b, ' ');
    AppendBytes(b, "(", 1);
    AppendBytes(b, s, n);
    AppendBytes(b, ")", 1);
}

void AppendUInt64(Buf& b, uint64_t v)
{
    // 20 digits are the most a uint64 needs; to_chars writes no terminator, hence the length from
    // r.ptr.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    AppendBytes(b, digits, static_cast<int>(r.ptr - digits));
}

void AppendInt(Buf& b, int64_t v)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    AppendBytes(b, digits, static_cast<int>(r.ptr - digits));
}

void AppendUIntWidth(Buf& b, uint32_t v, int16_t w)
{
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const int n = static_cast<int>(r.ptr - digits);
    int width = w;
    char fill = ' ';
    // Bit 15 set means w is negative. Example: v 42, w -5 gives "00042", and w 5 gives "   42". A
    // number wider than the width is never shortened.
    if (static_cast<uint16_t>(w) & 0x8000u) {
        width = -static_cast<int>(w);
        fill = '0';
    }
    if (width > n)
        AppendRepeat(b, fill, width - n);
    AppendBytes(b, digits, n);
}

void AppendHex(Buf& b, uint32_t v, int digits)
{
    if (digits > 16)
        digits = 16;
    // Digits above the 32 bits of v are '0'. Example: v 0xAB, 4 digits gives "00AB".
    for (int i = digits - 1; i >= 0; --i)
        AppendChar(b, i < 8 ? kHex[(v >> (4 * i)) & 0xF] : '0');
}

void AppendHex64(Buf& b, const void* bytes8)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes8);
    // Byte 7 first, so a little-endian value prints most significant first.
    for (int i = 7; i >= 0; --i) {
        AppendChar(b, kHex[p[i] >> 4]);
        AppendChar(b, kHex[p[i] & 0xF]);
    }
}

void AppendHexBytes(Buf& b, const void* bytes, int n)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < n && b.len < b.cap; ++i) {
        AppendChar(b, kHex[p[i] >> 4]);
        AppendChar(b, kHex[p[i] & 0xF]);
    }
}

void AppendHexDump100(Buf& b, const void* bytes100)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes100);
    // Reads exactly 100 bytes: 20 groups of 10 digits, each followed by a blank, 220 characters.
    for (int i = 0; i < 100; ++i) {
        AppendChar(b, kHex[p[i] >> 4]);
        AppendChar(b, kHex[p[i] & 0xF]);
        if (i % 5 == 4)
            AppendChar(b, ' ');
    }
}

void AppendEscaped(Buf& b, const char* bytes, int n)
{
    AppendBytes(b, bytes, n);
    // Cuts the whole text at its first NUL, including what was there before the append.
    SetLengthToNul(b);
    // Scans the whole text, not only the new bytes; each pair is replaced by two characters, so
    // the length stays.
    for (int i = 0; i < b.len; ++i) {
        if (b.t[i] == '~') {
            b.t[i] = ' ';
        } else if (b.t[i] == '\\' && i + 1 < b.len) {
            if (b.t[i + 1] == 't') {
                b.t[i] = ' ';
                b.t[++i] = '\t';
            } else if (b.t[i + 1] == 'n') {
                b.t[i] = '\r';
                b.t[++i] = '\n';
            }
        }
    }
}

void AppendOneLine(Buf& b, const char* s)
{
    if (!s)
        return;
    for (; *s && b.len < b.cap; ++s) {
        // A CR is dropped as a control character, so CR LF becomes one '/'.
        if (*s == '\n')
            AppendChar(b, '/');
        else if (U(*s) >= 32)
            AppendChar(b, *s);
    }
}

void AppendCollated(Buf& b, const char* s, int n)
{
    // Nothing is appended when len + n reaches the capacity, instead of cutting.
    if (!s || n < 0 || b.len + n >= b.cap)
        return;
    for (int i = 0; i < n && s[i]; ++i) {
        const unsigned char c = AsciiFoldMap[U(s[i])];
        // Bytes that AsciiFoldMap sends to a blank are left out.
        if (c != ' ')
            AppendChar(b, static_cast<char>(c));
    }
}

void AppendTabColumn(Buf& b, const char* s)
{
    for (; s && *s && b.len < b.cap; ++s)
        if (*s != '\t')
            AppendChar(b, *s);
    // Tabs from s are removed, so this tab is the only separator added; it is lost when the text
    // is full.
    AppendChar(b, '\t');
}

void SetWidth(Buf& b, int n)
{
    if (n == 0)
        return;
    const bool right = n < 0;
    int w = right ? -n : n;
    if (w > b.cap)
        w = b.cap;
    // A longer text keeps its left part, on either side of alignment.
    if (b.len >= w) {
        b.len = w;
        Terminate(b);
        return;
    }
    const int pad = w - b.len;
    if (right) {
        // Example: "ab" with n -5 gives "   ab".
        std::memmove(b.t + pad, b.t, static_cast<size_t>(b.len));
        std::memset(b.t, ' ', static_cast<size_t>(pad));
        b.len = w;
        Terminate(b);
    } else {
        AppendRepeat(b, ' ', pad);
    }
}

void TrimRight(Buf& b)
{
    while (b.len > 0 && b.t[b.len - 1] == ' ')
        --b.len;
    Terminate(b);
}

void MakeUpper(Buf& b)
{
    // Each 'ß' becomes "SS" while the text has room for the second 'S'; the
    // text is rewritten from the back so that it can grow in place.
    int extra = 0;
    int lastIndex = -1;
    // Counting stops when the text is full, so lastIndex marks the last 'ß' that gets both
    // letters. Example: cap 5, "aßßb": only the first 'ß' fits two, giving "ASSSB".
    for (int i = 0; i < b.len && b.len + extra < b.cap; ++i)
        if (U(b.t[i]) == 0xDF) {
            ++extra;
            lastIndex = i;
        }
    int o = b.len + extra;
    for (int i = b.len - 1; i >= 0; --i) {
        const unsigned char c = U(b.t[i]);
        if (c == 0xDF) {
            if (i <= lastIndex)
                b.t[--o] = 'S';
            b.t[--o] = 'S';
        } else {
            b.t[--o] = static_cast<char>(ToUpperAnsi(c));
        }
    }
    b.len += extra;
    Terminate(b);
}

void MakeUpperLocale(Buf& b)
{
    for (int i = 0; i < b.len; ++i) {
        unsigned char c = ToUpperAnsi(U(b.t[i]));
        // Code page 1252 has the capitals Š, Œ and Ÿ at 0x8A, 0x8C and 0x9F.
        if (c == 0x9A || c == 0x9C)  // š œ
            c = static_cast<unsigned char>(c - 0x10);
        else if (c == 0xFF)  // ÿ
            c = 0x9F;
        b.t[i] = static_cast<char>(c);
    }
}

void FoldKey(Buf& b, const unsigned char* map, FoldLimit limit)
{
    // A first byte 0xF8 empties the key.
    if (b.len > 0 && U(b.t[0]) == 0xF8) {
        b.len = 0;
        Terminate(b);
        return;
    }
    int lastIndex;
    const int extra = AllowedExpansions(b, limit, &lastIndex);
    // Rewrite from the back: position o is always at or after i, so every byte
    // is read before its place is overwritten. Bytes that land at or beyond the
    // capacity are cut.
    int o = b.len + extra;
    for (int i = b.len - 1; i >= 0; --i) {
        const unsigned char c = U(b.t[i]);
        // Only positions up to lastIndex expand; working backwards, the second letter goes after
        // the mapped first one.
        const unsigned char second = i <= lastIndex ? base::SecondLetter(c) : 0;
        // o counts down even when a byte falls at or past the capacity and is dropped. Example:
        // cap 200, len 200, one expansion at 10: o starts at 201, so the last mapped byte is
        // dropped.
        if (second && --o < b.cap)
            b.t[o] = static_cast<char>(second);
        if (--o < b.cap)
            b.t[o] = static_cast<char>(map[c]);
    }
    b.len += extra;
    if (b.len > b.cap)
        b.len = b.cap;
    Terminate(b);
    TrimRight(b);
}

void AssignSearchKey(Buf& b, const char* s)
{
    b.len = 0;
    for (; s && *s && b.len < b.cap; ++s) {
        const unsigned char c = U(*s);
        // One pass with no counting: an expansion is lost only when its second letter has no room.
        b.t[b.len++] = static_cast<char>(SearchFoldMap[c]);
        const unsigned char second = base::SecondLetter(c);
        if (second && b.len < b.cap)
            b.t[b.len++] = static_cast<char>(second);
    }
    Terminate(b);
    TrimRight(b);
}

void KeepDigits(Buf& b, bool plusAs00)
{
    if (b.len > 0 && U(b.t[0]) == 0xF8) {
        b.len = 0;
        Terminate(b);
        return;
    }
    bool plus = false;
    int o = 0;
    // Digits are compacted in place; a '+' anywhere sets the flag.
    for (int i = 0; i < b.len; ++i) {
        if (b.t[i] >= '0' && b.t[i] <= '9')
            b.t[o++] = b.t[i];
        else if (b.t[i] == '+')
            plus = true;
    }
    b.len = o;
    Terminate(b);
    if (plusAs00 && plus)
        Insert(b, 0, "00", 2);
}

void StripControlChars(Buf& b)
{
    int o = 0;
    for (int i = 0; i < b.len; ++i)
        if (U(b.t[i]) < 1 || U(b.t[i]) > 31)
            b.t[o++] = b.t[i];
    b.len = o;
    Terminate(b);
}

void SubstArgs(Buf& b, const char* const* args, int k, const char* remove, bool remove10, bool appendUnused)
{
    bool used[10] = {};
    int i = 0;
    // A '%' in the last position cannot start a placeholder.
    while (i + 1 < b.len) {
        if (b.t[i] != '%') {
            ++i;
            continue;
        }
        const char d = b.t[i + 1];
        if (d == '%') {
            Delete(b, i, 1);
            // Steps past the '%' that remains, so it is not read again.
            ++i;
            continue;
        }
        // Checked before the arguments so that "%10" is not taken as "%1" followed by '0'.
        if (remove10 && d == '1' && i + 2 < b.len && b.t[i + 2] == '0') {
            Delete(b, i, 3);
            continue;
        }
        if (d >= '1' && d < '1' + k) {
            const int index = d - '1';
            Delete(b, i, 2);
            used[index] = true;
            if (args[index])
                i += Insert(b, i, args[index], StrLen(args[index], 0x7FFFFFFF));
            continue;
        }
        // The d check keeps strchr from matching the terminator of remove; remove must not be
        // null.
        if (d && std::strchr(remove, d)) {
            Delete(b, i, 2);
            continue;
        }
        // Any other '%' stays.
        ++i;
    }
    // Each unused, non-null argument goes on its own CR LF line.
    for (int a = 0; a < k && appendUnused; ++a) {
        if (args[a] && !used[a]) {
            AppendBytes(b, "\r\n", 2);
            Append(b, args[a]);
        }
    }
}

void CopyToPascal(const char* t, int len, unsigned char* buf, int size)
{
    if (!buf || size <= 0)
        return;
    // Example: size 10, len 20 gives length byte 9; the rest is zero-filled.
    int n = len;
    if (n > size - 1)
        n = size - 1;
    if (n > 255)  // the length byte holds no more
        n = 255;
    std::memset(buf, 0, static_cast<size_t>(size));
    buf[0] = static_cast<unsigned char>(n);
    std::memcpy(buf + 1, t, static_cast<size_t>(n));
}

void CopyToField(const char* t, int len, char* field, int n)
{
    if (!field || n <= 0)
        return;
    // A text of n or more characters fills the field without a terminator.
    const int c = len < n ? len : n;
    std::memcpy(field, t, static_cast<size_t>(c));
    if (c < n)
        std::memset(field + c, 0, static_cast<size_t>(n - c));
}

int Compare(const char* t, const char* s)
{
    const int r = std::strcmp(t, s ? s : "");
    // strcmp only promises a sign, so the result is reduced to -1, 0 or 1; a null s compares as
    // empty.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int Find(const char* t, int len, char c)
{
    const void* p = std::memchr(t, c, static_cast<size_t>(len));
    return p ? static_cast<int>(static_cast<const char*>(p) - t) : -1;
}

int ReverseFind(const char* t, int len, char c)
{
    for (int i = len - 1; i >= 0; --i)
        if (t[i] == c)
            return i;
    return -1;
}

int FindStr(const char* t, int len, const char* s)
{
    if (!s)
        return -1;
    const int n = StrLen(s, 0x7FFFFFFF);
    // An empty s is found at 0.
    for (int i = 0; i + n <= len; ++i)
        if (std::memcmp(t + i, s, static_cast<size_t>(n)) == 0)
            return i;
    return -1;
}

bool IsDigitsOrBlanks(const char* t, int len, int n)
{
    // Checks only the first min(n, len) characters; an empty text gives true.
    for (int i = 0; i < n && i < len; ++i)
        if (t[i] != ' ' && (t[i] < '0' || t[i] > '9'))
            return false;
    return true;
}

int FindExtension(const char* t, int len)
{
    // Stops at a backslash so that a dot in a folder name is not taken; i > 0 excludes a dot at
    // position 0.
    for (int i = len - 1; i > 0; --i) {
        if (t[i] == '\\')
            return -1;
        if (t[i] == '.')
            return i;
    }
    return -1;
}

int FindPathEnd(const char* t, int len)
{
    const int slash = ReverseFind(t, len, '\\');
    // With no '\', a drive colon ends the path, as in "C:name".
    return slash >= 0 ? slash : ReverseFind(t, len, ':');
}

int FindMarker(const char* t, int len)
{
    for (int i = 0; i + 1 < len; ++i)
        if (t[i] == 1 && t[i + 1] == 1)
            return i;
    return -1;
}

bool StartsWithName(const char* t, int len, const char* name)
{
    const int n = StrLen(name, 0x7FFFFFFF);
    if (n > len || std::memcmp(t, name, static_cast<size_t>(n)) != 0)
        return false;
    // Example: "abc" matches "abc" and "abc_1" but not "abcd".
    return n == len || t[n] == '_';
}

int FuzzyMatchPattern(const char* text, int textLen, const char* pattern, int patternLen, bool edits)
{
    if (!pattern || patternLen < 0)
        return 0;
    int total = 0;
    int start = 0;
    for (int i = 0; i <= patternLen; ++i) {
        // Splits only at a '*' neither first nor last in a pattern of 3 or more; any other '*' is
        // matched as a plain character. Example: "ab*cd" gives "ab" and "cd".
        const bool split = i == patternLen || (patternLen >= 3 && i >= 1 && i <= patternLen - 2 && pattern[i] == '*');
        if (!split)
            continue;
        // Empty parts, as between "**", are skipped. Each part is searched over the whole text, so
        // parts may match in any order or overlap.
        if (i > start && FuzzyFindBest(text, textLen, pattern + start, i - start, edits, total) < 0)
            return 0;
        start = i + 1;
    }
    // Exact match gives 1; an empty pattern also gives 1.
    return 1 + total;
}

}  // namespace base::cstr_core
