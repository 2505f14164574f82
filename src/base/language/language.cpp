#include "base/language/language.h"

#include <charconv>
#include <cstring>

namespace {

LanguageTable g_table;

// The "ERROR(" texts: a ring of four 13-byte buffers.
constexpr int kErrorTextSize = 13;
char g_errorTexts[4][kErrorTextSize];
int g_errorNext = 0;

bool InRange(int n) { return n >= 0 && n < base::kLanguageTextCount; }

const char* ErrorText(int n)
{
    // "ERROR(" and the number as at least five digits, ")", cut to 12 characters.
    char work[32] = "ERROR(";
    int len = 6;
    uint32_t v = static_cast<uint32_t>(n);
    if (n < 0) {
        work[len++] = '-';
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

// The text at a pool offset, or null when the offset lies outside the pool or
// the text has no terminator inside it.
const char* PoolText(const LanguageTable& t, int64_t offset)
{
    if (offset <= 0 || offset >= static_cast<int64_t>(t.pool.size()))
        return nullptr;
    const char* p = t.pool.data() + offset;
    if (!std::memchr(p, 0, t.pool.size() - static_cast<size_t>(offset)))
        return nullptr;
    return p;
}

void EnsurePoolStart(LanguageTable& t)
{
    if (t.pool.empty())
        t.pool.push_back(0);  // offset 0 is never a text
}

void FinishAdd(LanguageTable& t)
{
    t.poolUsed = static_cast<int32_t>(t.pool.size());
    t.poolCapacity = static_cast<int32_t>(t.pool.capacity());
}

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
    LanguageTable& t = g_table;
    EnsurePoolStart(t);
    const size_t start = t.pool.size();
    previous = 0;
    for (const auto& [language, text] : texts) {
        if (language != 0)
            t.pool.push_back(static_cast<char>(language - previous));
        previous = language;
        if (text)
            t.pool.insert(t.pool.end(), text, text + std::strlen(text));
        t.pool.push_back(0);
    }
    if (previous != base::kLanguageCount - 1)
        t.pool.push_back(0);
    t.index[n] = static_cast<int32_t>(static_cast<uint32_t>(start) | 0x80000000u);
    FinishAdd(t);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

LanguageTable& base::TheLanguageTable() { return g_table; }

const char* LanguageTable::FindInChain(int n, int L) const
{
    if (!InRange(n) || index[n] >= 0 || L < 0)
        return nullptr;
    const int64_t start = index[n] & 0x7FFFFFFF;
    const char* p = PoolText(*this, start);
    if (!p || L == 0)
        return p;
    const char* const end = pool.data() + pool.size();
    int sum = 0;
    p += std::strlen(p) + 1;
    while (p < end) {
        const int step = static_cast<unsigned char>(*p);
        if (step == 0)
            return nullptr;
        sum += step;
        if (sum > L)
            return nullptr;
        const char* text = PoolText(*this, p + 1 - pool.data());
        if (!text)
            return nullptr;
        if (sum == L)
            return text;
        p = text + std::strlen(text) + 1;
    }
    return nullptr;
}

const char* GetLanguageText(int n)
{
    const LanguageTable& t = g_table;
    if (!InRange(n))
        return ErrorText(n);
    const int32_t entry = t.index[n];
    if (entry < 0) {
        if (const char* s = t.FindInChain(n, t.languageA))
            return s;
        if (const char* s = t.FindInChain(n, t.languageB))
            return s;
        if (const char* s = t.FindInChain(n, 0))
            return s;
        return ErrorText(n);
    }
    if (entry > 0) {
        if (const char* s = PoolText(t, entry))
            return s;
    }
    return ErrorText(n);
}

const char* GetLanguageTextOr(int n, const char* fallback)
{
    if (!base::HasLanguageText(n))
        return fallback;
    return GetLanguageText(n);
}

bool base::HasLanguageText(int n) { return InRange(n) && g_table.index[n] != 0; }

bool base::LanguagePool_AddText(int n, const char* text)
{
    if (!InRange(n))
        return false;
    LanguageTable& t = g_table;
    EnsurePoolStart(t);
    const size_t start = t.pool.size();
    if (text)
        t.pool.insert(t.pool.end(), text, text + std::strlen(text));
    t.pool.push_back(0);
    t.index[n] = static_cast<int32_t>(start);
    FinishAdd(t);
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
    std::memset(t.index, 0, sizeof t.index);
    t.pool.clear();
    t.pool.shrink_to_fit();
    t.poolUsed = 0;
    t.poolCapacity = 0;
    t.languageA = 0;
    t.languageB = 0;
    t.grown = 0;
}

void base::LanguagePool_SetLanguages(uint8_t languageA, uint8_t languageB)
{
    g_table.languageA = languageA;
    g_table.languageB = languageB;
}

void AppendTextSubst(CStr1000& s, int n, const char* a1, const char* a2, const char* a3)
{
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
        if (number < base::kLanguageTextCount)
            number = number * 10 + (caption[pos] - '0');
        ++pos;
    }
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
