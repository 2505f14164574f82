// Language texts by number.
//
// Every user-visible text is addressed by a number 0..19999. The texts of the
// chosen language live in one pool with an index by number, inside the global
// LanguageTable. A number without a text answers "ERROR(nnnnn)" from a ring of
// four small buffers, so until the table is loaded every number answers so.
//
// The pool is a managed block of the memory manager (base/memory/memmanager.h):
// it moves whenever the manager makes room, packs or grows a block, so a pointer
// into it is good only until the next call that may allocate. No such pointer
// leaves this module: GetLanguageText hands out a copy of the text in a ring of
// its own (see there), which no move of any block touches.
//
// Pool entries: a plain text is its bytes and a NUL. A language chain (an index
// entry with bit 31 set) is language 0's text and NUL, then for each further
// language with a text: a step byte (its language index minus the previous one),
// the text and a NUL; a step byte 0 ends the chain, left out when the last
// language is 28. Offset 0 of the pool is never a text, so 0 means "no text".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/strings/cstr.h"

namespace base {

inline constexpr int kLanguageTextCount = 20000;         // text numbers 0..19999
inline constexpr int kLanguageCount = 29;                // language indexes 0..28
inline constexpr int32_t kLanguageChainBit = INT32_MIN;  // bit 31 of an index entry
inline constexpr int kLanguageTextMax = 2000;            // longest text of the pool
inline constexpr int32_t kLanguagePoolInitialSize = 500000;
// GetLanguageText's ring of copies.
inline constexpr int kLanguageFetchRing = 16;

// A byte that the mask dialogs read; the LanguageTable constructor clears it.
extern uint8_t g_maskDialogByte;

// What a load of the language table found.
struct LanguageLoadResult {
    int32_t records = 0;     // records read
    int32_t missing = 0;     // records without a language-A text
    int32_t outOfRange = 0;  // records numbered 20,000 or more (skipped)
};

// The records of the language table one after the other, as LanguageTable::
// LoadAll reads them. The table layer gives them from the open table
// (tables/language/languagetable.h); tests give their own.
class LanguageRecordSource {
public:
    virtual ~LanguageRecordSource() = default;
    // Moves to the next record (the first one at the first call); false when
    // there is none.
    virtual bool Next() = 0;
    // The record's text number.
    virtual uint32_t Number() const = 0;
    // The record keeps every language's text, chained in the pool.
    virtual bool IsChain() const = 0;
    // The text of language L as the pool takes it (unescaped, the variant in use
    // applied) into s; false when L has none.
    virtual bool Text(int L, CStr1000& s) const = 0;
};

}  // namespace base

struct LanguageTable {
    uint8_t languageA = 0;     // the chosen language
    uint8_t languageB = 0;     // the fallback language
    int32_t poolCapacity = 0;  // bytes of the pool's block (0: not allocated)
    int32_t poolUsed = 1;      // bytes of the pool in use; offset 0 is never a text
    int32_t index[base::kLanguageTextCount] = {};
    // The pool's block record, registered as "Language"; its block is allocated
    // under the name "Sprachtabelle" and moves like any movable block.
    PtrRec pool;
    uint8_t grown = 0;  // the pool had to grow while loading
    int32_t initialSize = base::kLanguagePoolInitialSize;

    // Registers the pool's record without allocating, clears the index and the
    // mask dialogs' byte.
    LanguageTable();
    // Frees the pool's block.
    ~LanguageTable();
    LanguageTable(const LanguageTable&) = delete;
    LanguageTable& operator=(const LanguageTable&) = delete;

    // The pool offset of language L's text in the chain of number n; 0 when the
    // chain has no text of that language or n is no chain.
    int32_t FindInChain(int n, int L) const;

    // Appends a text to the pool with each "%$" replaced by the program title
    // (cut at 2000 bytes); returns its offset, 0 when the pool could not grow (the
    // memory manager has shown why) or this is not the global table.
    int32_t AddText(const char* text);
    // Appends one byte (a step byte of a chain); false as AddText gives 0.
    bool AddByte(uint8_t byte);
    // Fills the pool and the index anew (emptied first, the languages kept) from
    // every record of `records`: a chain record with language 0's text and each
    // further language's text behind its step byte, any other record with its
    // language-A text (else B's, else language 0's; counted as missing). Numbers
    // of 5000 and above are taken only when extraCount is not 0; numbers of
    // 20,000 and above are skipped and counted. Shows the box of language text 1
    // when texts were missing. Then the pool's block is marked as a compaction
    // candidate and packed with the other marked blocks. Only on the global
    // table (another one loads nothing).
    base::LanguageLoadResult LoadAll(int32_t extraCount, base::LanguageRecordSource& records);
    // The pool's bytes (null while it has no block). Good only until the next call
    // that may allocate a managed block: read at once, keep offsets instead.
    const char* Bytes() const { return reinterpret_cast<const char*>(pool.data); }
};

namespace base {

// The one global table.
LanguageTable& TheLanguageTable();

}  // namespace base

// The text of number n: a chain answers language A, else B, else language 0;
// a number without a text (or outside 0..19999) answers its "ERROR(" text.
// The answer is a copy in a ring of kLanguageFetchRing buffers: it stays as it
// is until that many further texts were fetched, whatever blocks move meanwhile
// (an "ERROR(" text: until four more such texts were made). Keep it longer only
// as a copy of your own.
const char* GetLanguageText(int n);
// The text (as GetLanguageText), or the fallback when the number has no entry
// (or is out of range).
const char* GetLanguageTextOr(int n, const char* fallback);

namespace base {

// True when the number has an entry of its own (plain text or chain).
bool HasLanguageText(int n);

// Filling the pool (used by tests and fallbacks). Each adds one entry for n and
// replaces an entry n had before; texts are cut at kLanguageTextMax bytes. False
// for n outside 0..19999, for a chain whose languages are not ascending within
// 0..28 or whose first language is not 0, and when the pool cannot grow.
bool LanguagePool_AddText(int n, const char* text);
bool LanguagePool_AddChain(int n, std::initializer_list<std::pair<int, const char*>> texts);
bool LanguagePool_AddChain(int n, const std::vector<std::pair<int, const char*>>& texts);
// Frees the pool's block, empties the index and sets both languages to 0.
void LanguagePool_Reset();

// A text built into the program: its number and its text as the language table
// stores it (escaped, code page 1252).
struct BuiltInText {
    uint16_t number;
    const char* text;
};
// The German texts of the text source, made into the program by the build
// (defined in the generated source the program links; see tools/langtable).
std::span<const BuiltInText> BuiltInGermanTexts();
// Fills the pool anew with the given texts (language 0, unescaped as a load
// does): the texts when the language table cannot be read. False when the pool
// could not take them all.
bool LanguagePool_LoadBuiltIn(std::span<const BuiltInText> texts);
void LanguagePool_SetLanguages(uint8_t languageA, uint8_t languageB);

// Makes room for `need` more bytes behind the used ones, so that they can be
// written at Bytes() + poolUsed right after: an unallocated pool gets its initial
// size (or more when `need` asks for it) under `firstCode`; a pool whose used
// bytes plus `need` reach the capacity grows by `growBy` bytes (or more when
// `need` asks for it) under `growCode` and the grown flag is set. New bytes are
// zero. The block lives in the process's own memory manager, also while a test
// has installed one of its own. False when the manager could not give the room
// (it has shown why); the pool is then as it was.
bool LanguagePool_MakeRoom(uint32_t need, uint32_t growBy, uint64_t firstCode, uint64_t growCode);
// The manager that holds the pool's block: the process's own.
CMemManager& LanguagePool_Manager();
// After a load: marks the pool's block as a compaction candidate and lets its
// manager pack the marked blocks.
void LanguagePool_CompactAfterLoad();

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
