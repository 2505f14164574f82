/*
 * Keeps the program's numbered texts in one pool block from the memory manager, indexed by
 * LanguageTable::index. An index entry is 0 for no text, a positive pool offset for a single text,
 * or an offset with its top bit set for a chain. A chain is the language-0 text followed by a step
 * byte and a text for each further language, where the step is the difference from the previous
 * language number; it ends with a zero step unless the last language was reached. GetLanguageText
 * searches a chain for languageA, then languageB, then 0, and returns a copy from a rotating
 * buffer, or an "ERROR(" text. Every growth of the pool goes through LanguagePool_MakeRoom;
 * LoadAll refills the pool from a record source and then compacts it.
 */
#include "base/language/language.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <string>

#include "base/callcode/callcode.h"
#include "base/language/callcodes_language.h"
#include "base/messages/message.h"
#include "base/startup/globals.h"
#include "base/strings/digits.h"
#include "ui/boxes/message_box.h"

// Constant-initialised, so it exists before the table's constructor clears it.
uint8_t base::g_maskDialogByte = 0;

namespace {

LanguageTable g_table;

// The "ERROR(" texts: a ring of four 13-byte buffers.
constexpr int kErrorTextSize = 13;
char g_errorTexts[4][kErrorTextSize];
// A plain counter, unlike the fetch ring, so each "ERROR(" text stays valid for four further
// calls.
int g_errorNext = 0;

// GetLanguageText's copies: plain arrays, so that they outlive every static
// destructor that may still fetch a text.
char g_fetched[base::kLanguageFetchRing][base::kLanguageTextMax + 1];
// Atomic, so concurrent callers take different buffers. A returned text stays valid until
// kLanguageFetchRing further fetches.
std::atomic<unsigned> g_fetchNext{0};

bool InRange(int n) { return n >= 0 && n < base::kLanguageTextCount; }

// Examples: 42 gives "ERROR(00042)"; -7 gives "ERROR(-00007" once cut to 12 characters; 1234567
// gives "ERROR(123456".
const char* ErrorText(int n)
{
    // "ERROR(" and the number as at least five digits, ")", cut to 12 characters.
    char work[32] = "ERROR(";
    int len = 6;
    uint32_t v = static_cast<uint32_t>(n);
    if (n < 0) {
        work[len++] = '-';
        // Unsigned negation gives the magnitude, even for the most negative int.
        v = 0u - v;
    }
    char digits[12];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const int count = static_cast<int>(r.ptr - digits);
    for (int i = count; i < 5; ++i)
        work[len++] = '0';
    std::memcpy(work + len, digits, static_cast<size_t>(count));
    len += count;
    work[len++] = ')';
    if (len > kErrorTextSize - 1)
        len = kErrorTextSize - 1;
    char* out = g_errorTexts[g_errorNext];
    g_errorNext = (g_errorNext + 1) % 4;
    std::memcpy(out, work, static_cast<size_t>(len));
    out[len] = 0;
    return out;
}

// True when a text starts at the pool offset and ends inside the used bytes.
bool IsPoolText(const LanguageTable& t, int64_t offset)
{
    // Offset 0 is never a text, which is why 0 can mean "none". The NUL search keeps the later
    // strlen and copy inside the used bytes.
    if (offset <= 0 || offset >= t.poolUsed || !t.pool.data)
        return false;
    return std::memchr(t.Bytes() + offset, 0, static_cast<size_t>(t.poolUsed - offset)) != nullptr;
}

// A copy of the pool text at a checked offset, in the next buffer of the ring.
const char* CopyOut(const LanguageTable& t, int32_t offset)
{
    // At most kLanguageTextMax bytes are copied, which with the NUL fills a buffer exactly.
    char* out = g_fetched[g_fetchNext.fetch_add(1, std::memory_order_relaxed) % base::kLanguageFetchRing];
    const char* p = t.Bytes() + offset;
    const size_t len = strnlen(p, base::kLanguageTextMax);
    std::memcpy(out, p, len);
    out[len] = 0;
    return out;
}

CallCodeRec Ctx(uint64_t code) { return CallCodeRec::CallCodeRec_Code(code, 0, 0); }

// The process's own manager. The pool lives as long as the process, so it never
// goes into a manager that a test installs for a while (and destroys while the
// pool still needs its block).
CMemManager& PoolManager()
{
    // Takes out any manager installed by a test to reach the process's own, then puts the test's
    // manager back.
    CMemManager* installed = base::SetMemManagerForTests(nullptr);
    CMemManager& own = base::TheMemManager();
    base::SetMemManagerForTests(installed);
    return own;
}

void FreePool(LanguageTable& t)
{
    // Afterwards the pool has no block, capacity 0 and poolUsed 1, so the next MakeRoom allocates
    // anew.
    if (t.pool.HasBlock() || t.pool.IsFlushed())
        PoolManager().Free(&t.pool, DB_GiveCode(base::kCC_LangPoolFree), 0, 0);
    t.pool.Init("Language");
    t.pool.callCode = DB_GiveCode(base::kCC_LangPoolRegister);
    t.poolCapacity = 0;
    t.poolUsed = 1;
}

// Appends bytes to the pool (room made first); the offset where they start, or
// 0 when the pool could not grow.
int32_t Append(const char* bytes, size_t len)
{
    LanguageTable& t = g_table;
    const uint64_t code = DB_GiveCode(base::kCC_LangPoolAdd);
    if (!base::LanguagePool_MakeRoom(static_cast<uint32_t>(len), static_cast<uint32_t>(len) + 100000, code, code))
        return 0;
    // The offset and data pointer are read only after MakeRoom, because growth may move the block.
    const int32_t at = t.poolUsed;
    std::memcpy(t.pool.data + at, bytes, len);
    t.poolUsed += static_cast<int32_t>(len);
    return at;
}

// A text with its NUL, cut at the longest text; 0 when the pool could not grow.
int32_t AppendPoolText(const char* text)
{
    const size_t len = text ? strnlen(text, base::kLanguageTextMax) : 0;
    std::string bytes(text ? text : "", len);
    bytes.push_back(0);
    return Append(bytes.data(), bytes.size());
}

// Validates before writing anything: languages must rise strictly, start at 0 and stay below
// kLanguageCount, and an empty list fails. So {0,"a"},{2,"b"} is accepted, while a list starting
// at language 1 is refused.
template <typename Range>
bool AddChain(int n, const Range& texts)
{
    if (!InRange(n))
        return false;
    int previous = -1;
    for (const auto& [language, text] : texts) {
        if (language <= previous || language >= base::kLanguageCount || (previous < 0 && language != 0))
            return false;
        previous = language;
    }
    if (previous < 0)
        return false;
    // The chain is built apart and appended in one piece, so that a failed growth
    // leaves no half chain behind.
    std::string chain;
    previous = 0;
    for (const auto& [language, text] : texts) {
        // Languages 0, 2 and 5 give "a\0", step 2, "b\0", step 3, "c\0", then a closing 0 unless 5
        // is the last language. A null text is stored as an empty one.
        if (language != 0)
            chain.push_back(static_cast<char>(language - previous));
        previous = language;
        if (text)
            chain.append(text, strnlen(text, base::kLanguageTextMax));
        chain.push_back(0);
    }
    if (previous != base::kLanguageCount - 1)
        chain.push_back(0);
    const int32_t start = Append(chain.data(), chain.size());
    if (start == 0)
        return false;
    // MakeRoom keeps capacity at most INT32_MAX, so the offset never uses the top bit, which is
    // free to mark a chain.
    g_table.index[n] = static_cast<int32_t>(static_cast<uint32_t>(start) | 0x80000000u);
    return true;
}

using base::IsDigit;

}  // namespace

LanguageTable::LanguageTable()
{
    pool.Init("Language");
    pool.callCode = DB_GiveCode(base::kCC_LangPoolRegister);
    base::g_maskDialogByte = 0;
}

LanguageTable::~LanguageTable() { FreePool(*this); }

LanguageTable& base::TheLanguageTable() { return g_table; }

// Returns 0 when n holds no chain. The step bytes are summed while walking: with steps 2 and 3, L
// = 5 matches at the second text, while L = 3 fails once the sum jumps from 2 to 5. A zero step
// ends the chain. Each text is checked with IsPoolText before strlen, so a broken chain cannot
// read past poolUsed.
int32_t LanguageTable::FindInChain(int n, int L) const
{
    if (!InRange(n) || index[n] >= 0 || L < 0)
        return 0;
    const int32_t start = index[n] & 0x7FFFFFFF;
    if (!IsPoolText(*this, start))
        return 0;
    if (L == 0)
        return start;
    const char* const bytes = Bytes();
    int32_t at = start + static_cast<int32_t>(std::strlen(bytes + start)) + 1;
    int sum = 0;
    while (at < poolUsed) {
        const int step = static_cast<unsigned char>(bytes[at]);
        if (step == 0)
            return 0;
        sum += step;
        if (sum > L)
            return 0;
        if (!IsPoolText(*this, at + 1))
            return 0;
        if (sum == L)
            return at + 1;
        // Skips the step byte, the text and its NUL.
        at += 1 + static_cast<int32_t>(std::strlen(bytes + at + 1)) + 1;
    }
    return 0;
}

const char* GetLanguageText(int n)
{
    const LanguageTable& t = g_table;
    if (!InRange(n))
        return ErrorText(n);
    const int32_t entry = t.index[n];
    if (entry < 0) {
        // A single text (positive entry) is returned whatever the languages; only chains consult
        // languageA and languageB.
        for (const int L : {static_cast<int>(t.languageA), static_cast<int>(t.languageB), 0})
            if (const int32_t at = t.FindInChain(n, L))
                return CopyOut(t, at);
        return ErrorText(n);
    }
    if (entry > 0 && IsPoolText(t, entry))
        return CopyOut(t, entry);
    return ErrorText(n);
}

const char* GetLanguageTextOr(int n, const char* fallback)
{
    // HasLanguageText checks only for a non-zero entry, so an entry that fails the later checks
    // yields the "ERROR(" text, not the fallback.
    if (!base::HasLanguageText(n))
        return fallback;
    return GetLanguageText(n);
}

bool base::HasLanguageText(int n) { return InRange(n) && g_table.index[n] != 0; }

// Replaces any earlier entry for n; the old bytes stay in the pool unused.
bool base::LanguagePool_AddText(int n, const char* text)
{
    if (!InRange(n))
        return false;
    const int32_t at = AppendPoolText(text);
    if (at == 0)
        return false;
    g_table.index[n] = at;
    return true;
}

bool base::LanguagePool_AddChain(int n, std::initializer_list<std::pair<int, const char*>> texts)
{
    return AddChain(n, texts);
}

bool base::LanguagePool_AddChain(int n, const std::vector<std::pair<int, const char*>>& texts)
{
    return AddChain(n, texts);
}

void base::LanguagePool_Reset()
{
    LanguageTable& t = g_table;
    FreePool(t);
    std::memset(t.index, 0, sizeof t.index);
    t.languageA = 0;
    t.languageB = 0;
    t.grown = 0;
}

// Starts from an empty pool and continues past failures; the result is false if any text could not
// be added.
bool base::LanguagePool_LoadBuiltIn(std::span<const BuiltInText> texts)
{
    LanguagePool_Reset();
    bool all = true;
    CStr1000 s;
    for (const BuiltInText& t : texts) {
        s.Clear();
        s.AppendEscaped(t.text, static_cast<int>(std::strlen(t.text)));
        all = LanguagePool_AddText(t.number, s.GetText()) && all;
    }
    return all;
}

void base::LanguagePool_SetLanguages(uint8_t languageA, uint8_t languageB)
{
    g_table.languageA = languageA;
    g_table.languageB = languageB;
}

// Returns at once while poolUsed + need stays below the capacity. Otherwise a first block takes
// initialSize (at least 1), and a later one takes the old capacity plus growBy, raised to wanted +
// growBy when still too small. For example, with capacity 50,000, 49,990 used, need 20 and growBy
// 100,000, the new capacity is 150,000.
bool base::LanguagePool_MakeRoom(uint32_t need, uint32_t growBy, uint64_t firstCode, uint64_t growCode)
{
    LanguageTable& t = g_table;
    const uint64_t wanted = static_cast<uint64_t>(t.poolUsed) + need;
    if (t.pool.HasBlock() && wanted < static_cast<uint64_t>(t.poolCapacity))
        return true;
    const bool first = !t.pool.HasBlock();
    uint64_t capacity = first ? static_cast<uint64_t>(t.initialSize > 0 ? t.initialSize : 1)
                              : static_cast<uint64_t>(t.poolCapacity) + growBy;
    if (capacity <= wanted)
        capacity = wanted + growBy;
    if (capacity > static_cast<uint64_t>(INT32_MAX))
        return false;
    if (!PoolManager().AllocZeroedWithCode(&t.pool, static_cast<uint32_t>(capacity), 0, first ? firstCode : growCode, 0,
                                           0, "Sprachtabelle", nullptr))
        return false;
    t.poolCapacity = static_cast<int32_t>(capacity);
    // A new block restarts at offset 1; after a growth, grown records that the pool has been
    // enlarged.
    if (first)
        t.poolUsed = 1;  // offset 0 (a zero byte) is never a text
    else
        t.grown = 1;
    return true;
}

CMemManager& base::LanguagePool_Manager() { return PoolManager(); }

// Replaces each "%$" with kProgramTitle. The loop stops at 2,000 characters, but an inserted title
// can go past that, hence the cut afterwards. Works only on g_table, because MakeRoom always grows
// g_table's pool; returns 0 on failure.
int32_t LanguageTable::AddText(const char* text)
{
    // The text with "%$" replaced by the program title, cut to 2000 characters.
    std::string s;
    for (const char* p = text ? text : ""; *p && s.size() < 2000; ++p) {
        if (p[0] == '%' && p[1] == '$') {
            s += base::kProgramTitle;
            ++p;
        } else {
            s += *p;
        }
    }
    if (s.size() > 2000)
        s.resize(2000);
    // The pool is a managed block: it is written right after its room was made,
    // with nothing between that could move it.
    if (this != &g_table ||
        !base::LanguagePool_MakeRoom(static_cast<uint32_t>(s.size() + 1), static_cast<uint32_t>(s.size()) + 100001,
                                     DB_GiveCode(base::kCC_LangAddTextFirst), DB_GiveCode(base::kCC_LangAddTextGrow)))
        return 0;
    const int32_t at = poolUsed;
    std::memcpy(pool.data + at, s.c_str(), s.size() + 1);
    poolUsed += static_cast<int32_t>(s.size() + 1);
    return at;
}

bool LanguageTable::AddByte(uint8_t byte)
{
    // Asks for room for 20 bytes, though it writes only one.
    if (this != &g_table || !base::LanguagePool_MakeRoom(20, 100000, DB_GiveCode(base::kCC_LangAddByteFirst),
                                                         DB_GiveCode(base::kCC_LangAddByteGrow)))
        return false;
    pool.data[poolUsed] = byte;
    poolUsed += 1;
    return true;
}

namespace {

void ShowMissingBox(int32_t missing, uint8_t language)
{
    CStr1000 text;
    const std::string count = std::to_string(missing);
    // Uses text 1 with text 1600 + language and the count as its arguments.
    LoadTextSubst(text, 1, GetLanguageText(1600 + language), count.c_str());
    ShowInfoBox(text.GetText(), CallCodeRec::CallCodeRec_Code(DB_GiveCode(base::kCC_LangMissingBox), 0, 0),
                ui::MB_OK | ui::MB_ICONINFORMATION, 0);
}

}  // namespace

// Keeps languageA and languageB across the reset. Records numbered at or above kLanguageTextCount
// are only counted, and numbers from 5000 up are loaded only when extraCount is non-zero. A
// single-text record takes the text in A, else counts one missing and tries B, then 0. A failed
// AddText stores 0, so the number reads as absent.
base::LanguageLoadResult LanguageTable::LoadAll(int32_t extraCount, base::LanguageRecordSource& records)
{
    base::LanguageLoadResult result;
    if (this != &g_table)
        return result;
    const uint8_t A = languageA;
    const uint8_t B = languageB;
    base::LanguagePool_Reset();
    base::LanguagePool_SetLanguages(A, B);
    CStr1000 s;
    while (records.Next()) {
        ++result.records;
        const uint32_t n = records.Number();
        if (n >= static_cast<uint32_t>(base::kLanguageTextCount)) {
            ++result.outOfRange;
        } else if (extraCount != 0 || n < 5000) {
            if (records.IsChain()) {
                s.Clear();
                records.Text(0, s);
                const int32_t at = AddText(s.GetText());
                // A chain whose pool could not grow is left out whole.
                bool whole = at != 0;
                int last = 0;
                // Languages the record lacks are skipped, so each step byte is measured from the
                // last language actually stored.
                for (int L = 1; whole && L < base::kLanguageCount; ++L) {
                    s.Clear();
                    if (!records.Text(L, s))
                        continue;
                    whole = AddByte(static_cast<uint8_t>(L - last)) && AddText(s.GetText()) != 0;
                    last = L;
                }
                if (whole && last != base::kLanguageCount - 1)
                    whole = AddByte(0);
                if (whole)
                    index[n] = static_cast<int32_t>(static_cast<uint32_t>(at) | 0x80000000u);
            } else {
                s.Clear();
                bool found = records.Text(A, s);
                if (!found) {
                    ++result.missing;
                    s.Clear();
                    found = records.Text(B, s);
                    if (!found) {
                        s.Clear();
                        found = records.Text(0, s);
                    }
                }
                if (found)
                    index[n] = AddText(s.GetText());
            }
        }
    }
    if (result.missing > 0)
        ShowMissingBox(result.missing, A);
    // The texts stay for the whole process: the pool goes to the bottom of the
    // arena, out of the way of the blocks that come and go.
    base::LanguagePool_CompactAfterLoad();
    return result;
}

// Marks only the pool block as a candidate and asks the process's manager to compact the marked
// blocks.
void base::LanguagePool_CompactAfterLoad()
{
    LanguageTable& t = g_table;
    if (!t.pool.HasBlock())
        return;
    t.pool.flags |= base::kPtrCompactCandidate;
    PoolManager().CompactMarked(Ctx(DB_GiveCode(base::kCC_LangPoolCompact)));
}

void AppendTextSubst(CStr1000& s, int n, const char* a1, const char* a2, const char* a3)
{
    // The fetched text is copied first, so the substitution works on a private copy and not on the
    // shared ring buffer.
    CStr1000 part(GetLanguageText(n));
    part.SubstArgs(a1, a2, a3);
    s.AppendStr(part);
}

void LoadTextSubst(CStr1000& s, int n, const char* a1, const char* a2, const char* a3)
{
    s.Clear();
    AppendTextSubst(s, n, a1, a2, a3);
}

void AppendTextSubst5(CStr1000& s, int n, const char* a1, const char* a2, const char* a3, const char* a4,
                      const char* a5)
{
    CStr1000 part(GetLanguageText(n));
    part.SubstArgs5(a1, a2, a3, a4, a5);
    s.AppendStr(part);
}

// Forms: "#123 Text" gives text 123, or "Text" when 123 is missing; "#U12" and "$12" give text
// 5012. "$ plain" gives "plain" and returns -1, and any other caption is copied and returns 0. A
// caption ending in ':' gives a result ending in ':', so "#150 Name:" gives "Nom:" when text 150
// is "Nom", and returns 150.
int AssignUIText(CStr1000& s, const char* caption)
{
    if (!caption)
        return 0;
    int start = -1;
    int base = 0;
    if (caption[0] == '#' && IsDigit(caption[1])) {
        start = 1;
    } else if (caption[0] == '#' && caption[1] == 'U' && IsDigit(caption[2])) {
        start = 2;
        base = 5000;
    } else if (caption[0] == '$' && IsDigit(caption[1])) {
        start = 1;
        base = 5000;
    }

    int len = static_cast<int>(std::strlen(caption));
    while (len > 0 && caption[len - 1] == ' ')
        --len;
    const bool colon = len > 0 && caption[len - 1] == ':';

    if (start < 0) {
        int from = 0;
        if (caption[0] == '$') {
            from = 1;
            if (caption[1] == ' ')
                from = 2;
        }
        s.Clear();
        if (len > from)
            s.AppendBytes(caption + from, len - from);
        return from > 0 ? -1 : 0;
    }

    int pos = start;
    int number = 0;
    while (IsDigit(caption[pos])) {
        // The number stops growing once it reaches kLanguageTextCount, which prevents overflow;
        // such a number is then refused.
        if (number < base::kLanguageTextCount)
            number = number * 10 + (caption[pos] - '0');
        ++pos;
    }
    // A bare number with nothing after it returns 0 and leaves s unchanged.
    if (number >= base::kLanguageTextCount || caption[pos] == 0)
        return 0;

    const int textNumber = base + number;
    // A number beyond the index answers its "ERROR(" text.
    if (textNumber >= base::kLanguageTextCount || base::HasLanguageText(textNumber)) {
        s.Assign(GetLanguageText(textNumber));
    } else {
        if (caption[pos] == ' ')
            ++pos;
        s.Clear();
        if (len > pos)
            s.AppendBytes(caption + pos, len - pos);
    }
    if (colon && s.GetLast() != ':')
        s.AppendChar(':');
    return textNumber;
}
