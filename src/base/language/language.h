// Language texts by number.
//
// Every user-visible text is addressed by a number 0..19999. The texts of the
// chosen language live in one pool with an index by number, inside the global
// LanguageTable. A number without a text answers "ERROR(nnnnn)" from a ring of
// four small buffers, so until the table is loaded every number answers so.
//
// Pool entries: a plain text is its bytes and a NUL. A language chain (an index
// entry with bit 31 set) is language 0's text and NUL, then for each further
// language with a text: a step byte (its language index minus the previous one),
// the text and a NUL; a step byte 0 ends the chain, left out when the last
// language is 28. Offset 0 of the pool is never a text, so 0 means "no text".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/strings/cstr.h"

namespace base {

inline constexpr int kLanguageTextCount = 20000;         // text numbers 0..19999
inline constexpr int kLanguageCount = 29;                // language indexes 0..28
inline constexpr int32_t kLanguageChainBit = INT32_MIN;  // bit 31 of an index entry

}  // namespace base

struct LanguageTable {
    uint8_t languageA = 0;     // the chosen language
    uint8_t languageB = 0;     // the fallback language
    int32_t poolCapacity = 0;  // bytes allocated for the pool (0: none yet)
    int32_t poolUsed = 0;      // bytes of the pool in use (1 once it has texts)
    int32_t index[base::kLanguageTextCount] = {};
    std::vector<char> pool;  // the pool's bytes; size() == poolUsed
    uint8_t grown = 0;       // the pool had to grow while loading

    // The text of language L in the chain of number n; null when the chain has
    // no text of that language or n is no chain.
    const char* FindInChain(int n, int L) const;
};

namespace base {

// The one global table.
LanguageTable& TheLanguageTable();

}  // namespace base

// The text of number n: a chain answers language A, else B, else language 0;
// a number without a text (or outside 0..19999) answers its "ERROR(" text,
// valid until four more such texts were made.
const char* GetLanguageText(int n);
// The text, or the fallback when the number has no entry (or is out of range).
const char* GetLanguageTextOr(int n, const char* fallback);

namespace base {

// True when the number has an entry of its own (plain text or chain).
bool HasLanguageText(int n);

// Filling the pool (used by the loader and by tests). Each adds one entry for n
// and replaces an entry n had before; false for n outside 0..19999 or, for a
// chain, languages that are not ascending within 0..28 or a first language other
// than 0.
bool LanguagePool_AddText(int n, const char* text);
bool LanguagePool_AddChain(int n, std::initializer_list<std::pair<int, const char*>> texts);
bool LanguagePool_AddChain(int n, const std::vector<std::pair<int, const char*>>& texts);
// Empties the index and the pool and sets both languages to 0.
void LanguagePool_Reset();
void LanguagePool_SetLanguages(uint8_t languageA, uint8_t languageB);

}  // namespace base

// Language texts into fixed-capacity strings.
template <int N>
void AppendText(base::CStrN<N>& s, int n)
{
    s.Append(GetLanguageText(n));
}
template <int N>
void LoadText(base::CStrN<N>& s, int n)
{
    s.Clear();
    AppendText(s, n);
}
// The language text with %1..%3 (or %1..%5) replaced by the arguments; the
// placeholders of the text already in s are left alone.
void AppendTextSubst(CStr1000& s, int n, const char* a1, const char* a2 = nullptr, const char* a3 = nullptr);
void LoadTextSubst(CStr1000& s, int n, const char* a1, const char* a2 = nullptr, const char* a3 = nullptr);
void AppendTextSubst5(CStr1000& s, int n, const char* a1, const char* a2, const char* a3, const char* a4,
                      const char* a5);

// Resolves a caption that may name a text: "#n" (text n), "#Un" and "$n" (text
// 5000 + n). Returns the number used, 0 when s was left as it was or the caption
// had no reference, -1 when a leading '$' (and one blank) was skipped.
int AssignUIText(CStr1000& s, const char* caption);
