// Fixed-capacity texts: CStr200, CStr1000, CStr2000 and CStr20000.
//
// Each is {length: signed 16-bit; text: capacity + 1 bytes}, packed, so that it can
// sit in file and wire records as it lies in memory. The text is always terminated
// right after its last character and the length never exceeds the capacity. No
// operation allocates; every operation that adds characters cuts at the capacity
// instead of failing, also the ones whose callers promise that there is room
// (PrependChar, PrependBlank, the ...Unchecked appends, SetAt).
//
// One implementation serves all four capacities: the template below forwards to
// the functions of cstr_core, which work on (buffer, length, capacity).
// Positions and counts are int; a negative or too large one is treated as the
// operation says for "past the end".
#pragma once

#include <cstdint>
#include <cstring>

#include "base/strings/fold.h"

namespace base {

namespace cstr_core {

// A text being edited: `t` holds cap + 1 bytes; t[len] is the terminator.
struct Buf {
    char* t;
    int len;
    int cap;
};

// Which rule a key fold follows when expansions do not all fit.
enum class FoldLimit {
    kBelow199,   // an expansion only while its letter stands below position 199, cut at the capacity
    kMax63,      // at most 63 expansions, and no more than fit
    kWhileRoom,  // expansions while they fit
};

int StrLen(const char* s, int max);  // length of s, at most max; 0 for null

void AppendBytes(Buf& b, const char* s, int n);  // n bytes, cut
void Append(Buf& b, const char* s);              // terminated, cut; null appends nothing
void AppendChar(Buf& b, char c);                 // unless full
void AppendRepeat(Buf& b, char c, int n);
int Insert(Buf& b, int pos, const char* s, int n);  // nothing when pos is past the end; returns how many went in
void Delete(Buf& b, int pos, int count);
void SetLengthToNul(Buf& b);  // length := position of the first NUL
void AssignPascal(Buf& b, const unsigned char* p, int maxChars);
void AppendPascalPadded(Buf& b, const unsigned char* p, int n);
void AppendPadded(Buf& b, const char* s, int n);
void AppendPrintable(Buf& b, const char* s, int n);
void AppendRightAligned4(Buf& b, const char* s);
void AppendBlankIfNeeded(Buf& b);
void AppendWord(Buf& b, const char* s);
void AppendColon(Buf& b);
void AppendComma200(Buf& b);
void AppendCommaLong(Buf& b);
void AppendInParens(Buf& b, const char* s, bool blankAfterTabOrBar);
void AppendUInt64(Buf& b, uint64_t v);
void AppendInt(Buf& b, int64_t v);
void AppendUIntWidth(Buf& b, uint32_t v, int16_t w);
void AppendHex(Buf& b, uint32_t v, int digits);
void AppendHex64(Buf& b, const void* bytes8);
void AppendHexBytes(Buf& b, const void* bytes, int n);
void AppendHexDump100(Buf& b, const void* bytes100);
void AppendEscaped(Buf& b, const char* bytes, int n);
void AppendOneLine(Buf& b, const char* s);
void AppendCollated(Buf& b, const char* s, int n);
void AppendTabColumn(Buf& b, const char* s);
void SetWidth(Buf& b, int n);
void TrimRight(Buf& b);
void MakeUpper(Buf& b);
void MakeUpperLocale(Buf& b);
void FoldKey(Buf& b, const unsigned char* map, FoldLimit limit);
void AssignSearchKey(Buf& b, const char* s);
void KeepDigits(Buf& b, bool plusAs00);
void StripControlChars(Buf& b);
// Placeholder substitution: k arguments; `remove` lists further digits whose
// "%d" is removed; `remove10` removes "%10"; `appendUnused` appends each argument
// that no placeholder named after a line break.
void SubstArgs(Buf& b, const char* const* args, int k, const char* remove, bool remove10, bool appendUnused = true);

void CopyToPascal(const char* t, int len, unsigned char* buf, int size);
void CopyToField(const char* t, int len, char* field, int n);
int Compare(const char* t, const char* s);
int Find(const char* t, int len, char c);
int ReverseFind(const char* t, int len, char c);
int FindStr(const char* t, int len, const char* s);
bool IsDigitsOrBlanks(const char* t, int len, int n);
int FindExtension(const char* t, int len);
int FindPathEnd(const char* t, int len);
int FindMarker(const char* t, int len);
bool StartsWithName(const char* t, int len, const char* name);

// Approximate matching of a pattern against a text: 0 for no match, else 1 plus
// the number of edits used.
int FuzzyMatchPattern(const char* text, int textLen, const char* pattern, int patternLen, bool edits);

}  // namespace cstr_core

#pragma pack(push, 1)
template <int N>
class CStrN {
    static_assert(N >= 4 && N <= 32767);

public:
    static constexpr int kCapacity = N;

    CStrN() { Clear(); }
    explicit CStrN(const char* s) { Assign(s); }

    void Clear()
    {
        length_ = 0;
        text_[0] = 0;
    }
    bool IsEmpty() const { return length_ == 0; }
    int Length() const { return length_; }
    const char* GetText() const { return text_; }

    // The character at a position within the capacity (0 outside it).
    char GetAt(int pos) const { return pos >= 0 && pos <= N ? text_[pos] : 0; }
    // Stores a character at a position within the capacity; the length stays.
    void SetAt(int pos, char c)
    {
        if (pos >= 0 && pos < N)
            text_[pos] = c;
    }

    void Copy(const CStrN& other)
    {
        length_ = other.length_;
        std::memcpy(text_, other.text_, static_cast<size_t>(other.length_) + 1);
    }
    int Assign(const char* s)
    {
        Clear();
        return Append(s);
    }
    void AssignChar(char c)
    {
        Clear();
        AppendChar(c);
    }
    // At most n characters (n = 0 or above the capacity: all that fit).
    void AssignN(const char* s, int n)
    {
        Clear();
        if (n <= 0 || n > N)
            n = N;
        Edit e(*this);
        cstr_core::AppendBytes(e.b, s, cstr_core::StrLen(s, n));
    }
    void AssignPascal(const unsigned char* p)
    {
        Edit e(*this);
        cstr_core::AssignPascal(e.b, p, N);
    }
    void AssignPascalPadded(const unsigned char* p, int n)
    {
        Clear();
        AppendPascalPadded(p, n > N ? N : n);
    }
    // As a length-byte string into a buffer of `size` bytes, zero-filled.
    void CopyToPascal(unsigned char* buf, int size) const { cstr_core::CopyToPascal(text_, length_, buf, size); }
    // Into a field of n bytes, zero-filled; a text of n or more characters fills
    // it without a terminator.
    void CopyToField(char* field, uint16_t n) const { cstr_core::CopyToField(text_, length_, field, n); }

    // Placeholders %1..%3. The 200-character text also removes "%4"; the longer
    // texts keep it.
    void SubstArgs(const char* a1, const char* a2 = nullptr, const char* a3 = nullptr) requires(N == 200 || N == 1000)
    {
        const char* args[3] = {a1, a2, a3};
        Edit e(*this);
        cstr_core::SubstArgs(e.b, args, 3, N == 200 ? "4" : "", false);
    }
    void SubstArgs5(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5) requires(N == 1000)
    {
        const char* args[5] = {a1, a2, a3, a4, a5};
        Edit e(*this);
        cstr_core::SubstArgs(e.b, args, 5, "", false);
    }
    // Placeholders %1..%8; "%0", "%9" and "%10" are removed.
    void SubstArgs8(const char* const args[8]) requires(N == 1000)
    {
        Edit e(*this);
        cstr_core::SubstArgs(e.b, args, 8, "09", true);
    }

    int Append(const char* s)
    {
        Edit e(*this);
        cstr_core::Append(e.b, s);
        return e.b.len;
    }
    template <int M>
    void AppendStr(const CStrN<M>& other)
    {
        Edit e(*this);
        cstr_core::AppendBytes(e.b, other.GetText(), other.Length());
    }
    // n bytes, then the length is set to the first NUL.
    void AppendBytes(const void* bytes, int n)
    {
        Edit e(*this);
        cstr_core::AppendBytes(e.b, static_cast<const char*>(bytes), n);
        cstr_core::SetLengthToNul(e.b);
    }
    void AppendChar(char c)
    {
        Edit e(*this);
        cstr_core::AppendChar(e.b, c);
    }
    void AppendCharUnchecked(char c) { AppendChar(c); }
    void AppendBlank() { AppendChar(' '); }
    void AppendBlankUnchecked() { AppendChar(' '); }
    void AppendBlankIfNeeded()
    {
        Edit e(*this);
        cstr_core::AppendBlankIfNeeded(e.b);
    }
    void AppendWord(const char* s)
    {
        Edit e(*this);
        cstr_core::AppendWord(e.b, s);
    }
    void AppendColon()
    {
        Edit e(*this);
        cstr_core::AppendColon(e.b);
    }
    // ", " unless the text already ends a list item (see the two rules).
    void AppendComma()
    {
        Edit e(*this);
        if constexpr (N == 200)
            cstr_core::AppendComma200(e.b);
        else
            cstr_core::AppendCommaLong(e.b);
    }
    // " (" text ")", the text cut so that the whole fits.
    void AppendInParens(const char* s)
    {
        Edit e(*this);
        cstr_core::AppendInParens(e.b, s, N != 200);
    }
    void AppendPrintable(const char* s, int n)
    {
        Edit e(*this);
        cstr_core::AppendPrintable(e.b, s, n);
    }
    void AppendPadded(const char* s, int n)
    {
        Edit e(*this);
        cstr_core::AppendPadded(e.b, s, n);
    }
    void AppendPascalPadded(const unsigned char* p, int n)
    {
        Edit e(*this);
        cstr_core::AppendPascalPadded(e.b, p, n);
    }
    void AppendPascalPadded21(const unsigned char* p) { AppendPascalPadded(p, 21); }
    void AppendRightAligned4(const char* s)
    {
        Edit e(*this);
        cstr_core::AppendRightAligned4(e.b, s);
    }
    void AppendRepeat(char c, int n)
    {
        Edit e(*this);
        cstr_core::AppendRepeat(e.b, c, n);
    }
    void AppendUInt(uint32_t v) { AppendUInt64(v); }
    void AppendUInt64(uint64_t v)
    {
        Edit e(*this);
        cstr_core::AppendUInt64(e.b, v);
    }
    void AppendInt(int32_t v)
    {
        Edit e(*this);
        cstr_core::AppendInt(e.b, v);
    }
    // Right-aligned to a width; bit 15 of w set: width -w, filled with '0'.
    void AppendUIntWidth(uint32_t v, int16_t w)
    {
        Edit e(*this);
        cstr_core::AppendUIntWidth(e.b, v, w);
    }
    // The low 4n bits as n upper-case hexadecimal digits (n at most 16).
    void AppendHex(uint32_t v, int n)
    {
        Edit e(*this);
        cstr_core::AppendHex(e.b, v, n);
    }
    // 8 bytes of a little-endian value, most significant first.
    void AppendHex64(const void* bytes8)
    {
        Edit e(*this);
        cstr_core::AppendHex64(e.b, bytes8);
    }
    void AppendHexBytes(const void* bytes, int n)
    {
        Edit e(*this);
        cstr_core::AppendHexBytes(e.b, bytes, n);
    }
    void AppendHexDump100(const void* bytes100)
    {
        Edit e(*this);
        cstr_core::AppendHexDump100(e.b, bytes100);
    }
    // n bytes (cut), then the whole text: '~' as a blank, "\t" as blank + tab,
    // "\n" as CR LF.
    void AppendEscaped(const char* bytes, int n)
    {
        Edit e(*this);
        cstr_core::AppendEscaped(e.b, bytes, n);
    }
    // Control characters dropped, a line feed as '/'.
    void AppendOneLine(const char* s)
    {
        Edit e(*this);
        cstr_core::AppendOneLine(e.b, s);
    }
    // At most n characters through AsciiFoldMap, blanks left out; nothing when
    // the length plus n reaches the capacity.
    void AppendCollated(const char* s, int n)
    {
        Edit e(*this);
        cstr_core::AppendCollated(e.b, s, n);
    }
    // The text without its tabs, then one tab.
    void AppendTabColumn(const char* s)
    {
        Edit e(*this);
        cstr_core::AppendTabColumn(e.b, s);
    }
    // At most 400 characters, the width of a list row.
    void Assign400(const char* s) { AssignN(s, 400); }

    void Insert(int pos, const char* s)
    {
        Edit e(*this);
        cstr_core::Insert(e.b, pos, s, cstr_core::StrLen(s, 0x7FFFFFFF));
    }
    // Nothing when full or when pos lies past the end.
    void InsertChar(int pos, char c)
    {
        if (length_ >= N)
            return;
        Edit e(*this);
        cstr_core::Insert(e.b, pos, &c, 1);
    }
    // At the front; a full text loses its last character.
    void PrependChar(char c)
    {
        Edit e(*this);
        cstr_core::Insert(e.b, 0, &c, 1);
    }
    void PrependBlank() { PrependChar(' '); }
    // A double quote at the front unless full.
    void PrependQuote() { InsertChar(0, '"'); }

    void DeleteAt(int pos) { Delete(pos, 1); }
    void Delete(int pos, int count)
    {
        Edit e(*this);
        cstr_core::Delete(e.b, pos, count);
    }
    // Removes the first n characters (all when n exceeds the length).
    void DeleteLeft(int n) { Delete(0, n); }
    void DeleteLast()
    {
        if (length_ > 0)
            Delete(length_ - 1, 1);
    }
    char GetLast() const { return length_ > 0 ? text_[length_ - 1] : 0; }
    void Truncate(int n)
    {
        if (n >= 0 && n < length_) {
            length_ = static_cast<int16_t>(n);
            text_[n] = 0;
        }
    }
    // Exactly |n| characters: cut, or blanks on the left (n < 0) or right (n > 0).
    void SetWidth(int n)
    {
        Edit e(*this);
        cstr_core::SetWidth(e.b, n);
    }
    void TrimRight()
    {
        Edit e(*this);
        cstr_core::TrimRight(e.b);
    }
    void StripControlChars()
    {
        Edit e(*this);
        cstr_core::StripControlChars(e.b);
    }

    // Upper case with ToUpperAnsi, 'ß' spelled "SS" (the second 'S' dropped when full).
    void MakeUpper()
    {
        Edit e(*this);
        cstr_core::MakeUpper(e.b);
    }
    // Upper case of every letter that has a capital in the code page.
    void MakeUpperLocale()
    {
        Edit e(*this);
        cstr_core::MakeUpperLocale(e.b);
    }
    // Folds for sorting: first byte 0xF8 empties; SortFoldMap; umlauts and
    // ligatures spelled out; trailing blanks removed.
    void MakeSortKey() requires(N == 200 || N == 2000)
    {
        Edit e(*this);
        cstr_core::FoldKey(e.b, SortFoldMap.data(),
                           N == 200 ? cstr_core::FoldLimit::kBelow199 : cstr_core::FoldLimit::kMax63);
    }
    // Folds for matching, as MakeSortKey with SearchFoldMap.
    void MakeSearchKey() requires(N != 1000)
    {
        Edit e(*this);
        cstr_core::FoldKey(e.b, SearchFoldMap.data(),
                           N == 200 ? cstr_core::FoldLimit::kBelow199 : cstr_core::FoldLimit::kWhileRoom);
    }
    // A terminated text folded for matching in one pass (no 0xF8 rule).
    void AssignSearchKey(const char* s)
    {
        Edit e(*this);
        cstr_core::AssignSearchKey(e.b, s);
    }
    // Only the digits; "00" in front when a '+' occurred; first byte 0xF8 empties.
    void KeepDigitsPlusAs00()
    {
        Edit e(*this);
        cstr_core::KeepDigits(e.b, true);
    }
    void KeepDigits()
    {
        Edit e(*this);
        cstr_core::KeepDigits(e.b, false);
    }

    int Compare(const char* s) const { return cstr_core::Compare(text_, s); }
    bool Equals(const char* s) const { return Compare(s) == 0; }
    int Find(char c) const { return cstr_core::Find(text_, length_, c); }
    int ReverseFind(char c) const { return cstr_core::ReverseFind(text_, length_, c); }
    int FindStr(const char* s) const { return cstr_core::FindStr(text_, length_, s); }
    int FindTab() const { return Find('\t'); }
    // Position of the bytes 0x01 0x01, -1 when absent.
    int FindMarker() const { return cstr_core::FindMarker(text_, length_); }
    bool IsDigitsOrBlanks(int n) const { return cstr_core::IsDigitsOrBlanks(text_, length_, n); }
    // The first n characters equal those of buf (false when the text is shorter).
    bool StartsWith(const char* buf, int n) const
    {
        return n >= 0 && n <= length_ && (n == 0 || std::memcmp(text_, buf, static_cast<size_t>(n)) == 0);
    }
    // The text begins with name, followed by the end or '_'.
    bool StartsWithName(const char* name) const { return cstr_core::StartsWithName(text_, length_, name); }
    int FindExtension() const { return cstr_core::FindExtension(text_, length_); }
    int FindPathEnd() const { return cstr_core::FindPathEnd(text_, length_); }
    // Leaves the file name: everything up to the last '\' or ':' goes.
    void StripPath()
    {
        const int pos = FindPathEnd();
        if (pos >= 0)
            Delete(0, pos + 1);
    }

    // Quick-search match of a pattern of `len` characters: 0 for none, else 1
    // plus the edits used; '?' matches any character, an inner '*' splits parts.
    int FuzzyMatch(const char* pattern, int len, bool edits) const
    {
        return cstr_core::FuzzyMatchPattern(text_, length_, pattern, len, edits);
    }

    // Lends the text to f(cstr_core::Buf&) and takes the new length back; for
    // operations of other modules built on the core functions.
    template <typename F>
    auto EditWith(F&& f)
    {
        Edit e(*this);
        return f(e.b);
    }

private:
    // Lends the text to a core function and takes its new length back.
    struct Edit {
        explicit Edit(CStrN& s) : owner(s), b{s.text_, s.length_, N} {}
        ~Edit() { owner.length_ = static_cast<int16_t>(b.len); }
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;
        CStrN& owner;
        cstr_core::Buf b;
    };

    int16_t length_;
    char text_[N + 1];
};

}  // namespace base

#pragma pack(pop)

using CStr200 = base::CStrN<200>;
using CStr1000 = base::CStrN<1000>;
using CStr2000 = base::CStrN<2000>;
using CStr20000 = base::CStrN<20000>;

static_assert(sizeof(CStr200) == 203);
static_assert(sizeof(CStr1000) == 1003);
static_assert(sizeof(CStr2000) == 2003);
static_assert(sizeof(CStr20000) == 20003);
