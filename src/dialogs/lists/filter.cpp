#include "dialogs/lists/filter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/format/fieldformat.h"
#include "base/strings/fold.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "storage/dictionary/tabdef.h"
#include "tables/records/recordinterface.h"

namespace dialogs {

namespace {

constexpr int kNone = 5;  // quality of a term found nowhere (yet)

bool HasAsciiLetter(const char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))
            return true;
    return false;
}

// A text field's characters: up to its first NUL.
int TextLength(const uint8_t* p, int n)
{
    const void* nul = std::memchr(p, 0, static_cast<size_t>(n));
    return nul ? static_cast<int>(static_cast<const uint8_t*>(nul) - p) : n;
}

// Whether the text holds the term: the term's first byte looked for with
// memchr, the rest compared there (terms and field texts are short).
bool Contains(const char* text, size_t n, const char* term, size_t m)
{
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const char* p = text;
    const char* const last = text + (n - m);
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, term[0], size_t(last - p) + 1));
        if (!p)
            return false;
        if (std::memcmp(p + 1, term + 1, m - 1) == 0)
            return true;
        ++p;
    }
    return false;
}

// The characters of value (up to `length` or a NUL, at most 2000) folded for
// matching into buffer, as CStr2000::MakeSearchKey folds them.
std::string_view FoldInto(std::vector<char>& buffer, const char* value, int length)
{
    constexpr int kCapacity = 2000;
    if (buffer.size() < size_t(kCapacity) + 1)
        buffer.resize(size_t(kCapacity) + 1);
    const int n = base::cstr_core::StrLen(value, length <= 0 || length > kCapacity ? kCapacity : length);
    std::memcpy(buffer.data(), value, size_t(n));
    base::cstr_core::Buf b{buffer.data(), n, kCapacity};
    base::cstr_core::FoldKey(b, SearchFoldMap.data(), base::cstr_core::FoldLimit::kWhileRoom);
    return {buffer.data(), size_t(b.len)};
}

// Keeps a folded text in buffer.
std::string_view Keep(std::vector<char>& buffer, const char* text, int length)
{
    buffer.assign(text, text + length);
    return {buffer.data(), buffer.size()};
}

// Quality of a fuzzy result: 1 a hit, 2 to 4 lower the term's quality, else none.
int Quality(int fuzzy) { return fuzzy >= 1 && fuzzy <= 4 ? fuzzy : kNone; }

uint32_t UnsignedValue(const uint8_t* p, uint16_t length)
{
    uint32_t v = 0;
    for (int i = std::min<int>(length, 4) - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

bool IsSearchableField(const FeldDef& f)
{
    switch (f.type) {
        case 'A':
        case 'M':
        case 'S':
            return true;
        case 'F':
            return f.rsize != 0;
        case 'U':
        case 'W':
            return (f.listAttributes & 0x40) != 0;  // VLVS
        default:
            return false;
    }
}

void FullTextFilter::SetFixedLinkedText(const char* text)
{
    linkedText_ = nullptr;
    CStr1000 folded;
    folded.AssignSearchKey(text ? text : "");
    linkedFolded_.assign(folded.GetText(), size_t(folded.Length()));
    fixedLinked_ = true;
}

void FullTextFilter::SetTerms(const char* text, int length) { terms_.ParseTerms(text, length); }

void FullTextFilter::ForgetFields()
{
    fields_.clear();
    fieldsTable_ = 0xFFFF;
}

void FullTextFilter::BuildSearchableFields(uint16_t table)
{
    if (!fields_.empty() && fieldsTable_ == table)
        return;
    fields_.clear();
    fieldsTable_ = table;
    if (!storage::IsDefinedTable(table))
        return;
    const TabDef& t = Tab(table);
    for (uint32_t n = t.firstField; n <= t.lastField && fields_.size() < kMaxSearchableFields; ++n)
        if (IsSearchableField(Feld(n)))
            fields_.push_back(n);
}

int MatchFoldedText(const char* text, int length, const char* term, int termLength, bool edits)
{
    if (termLength < 0 || length < 0)
        return 0;
    const bool wildcards = std::memchr(term, '?', size_t(termLength)) || std::memchr(term, '*', size_t(termLength));
    if (wildcards)
        return base::cstr_core::FuzzyMatchPattern(text, length, term, termLength, edits);
    if (Contains(text, size_t(length), term, size_t(termLength)))
        return 1;
    if (edits)
        return base::cstr_core::FuzzyMatchPattern(text, length, term, termLength, true);
    // Without edits the matcher still takes an occurrence that runs past the
    // text's end with up to two missing characters as edits: the text ends
    // with the term's first characters, all but one or two of them.
    for (int n = termLength - 1; n >= std::max(1, termLength - 2); --n)
        if (n <= length && std::memcmp(text + length - n, term, size_t(n)) == 0)
            return 1 + termLength - n;
    return 0;
}

int FullTextFilter::MatchElement(const VL_Suchbegriff& term, const FeldDef& f, const char* value, int length) const
{
    if (f.flags & storage::kFeldFlag_KFZ) {
        CStr2000 s;
        s.AssignN(value, length);
        s.MakeSearchKey();
        HyphenateAlnumGroups2000(s);
        return s.FindStr(term.hyphenated.GetText()) >= 0 ? 1 : kNone;
    }
    const bool telmail = (f.flags & storage::kFeldFlag_TELMAIL) != 0;
    const bool valueLetters = HasAsciiLetter(value, length);
    if (!(telmail && valueLetters) && (telmail || f.picture == kPicturePhone)) {
        if (!term.hasLetters && term.digits.Length() >= 3) {
            CStr2000 s;
            s.AssignN(value, length);
            s.KeepDigits();
            return s.FindStr(term.digits.GetText()) >= 0 ? 1 : kNone;
        }
        if (telmail && term.hasLetters)
            return kNone;  // a number is never found by letters
    }
    CStr2000 s;
    s.AssignN(value, length);
    s.MakeSearchKey();
    return s.FindStr(term.text.GetText()) >= 0 ? 1 : kNone;
}

int FullTextFilter::MatchText(const VL_Suchbegriff& term, const FeldDef& f, FieldText& cache, const char* value,
                              int length) const
{
    const auto folded = [&]() -> std::string_view {
        if (!cache.hasFolded) {
            if (f.flags & storage::kFeldFlag_KFZ) {
                CStr2000 s;
                s.AssignN(value, length);
                s.MakeSearchKey();
                HyphenateAlnumGroups2000(s);
                cache.folded = Keep(cache.buffer, s.GetText(), s.Length());
            } else {
                cache.folded = FoldInto(cache.buffer, value, length);
            }
            cache.hasFolded = true;
        }
        return cache.folded;
    };
    const auto contains = [](std::string_view text, const CStr200& part) {
        return Contains(text.data(), text.size(), part.GetText(), size_t(part.Length()));
    };
    if (f.flags & storage::kFeldFlag_KFZ)
        return contains(folded(), term.hyphenated) ? 1 : kNone;
    const bool telmail = (f.flags & storage::kFeldFlag_TELMAIL) != 0;
    const bool valueLetters = telmail && HasAsciiLetter(value, length);
    if (telmail && valueLetters)
        return contains(folded(), term.text) ? 1 : kNone;
    if (telmail || f.picture == kPicturePhone) {
        if (!term.hasLetters && term.digits.Length() >= 3) {
            if (!cache.hasDigits) {
                CStr2000 s;
                s.AssignN(value, length);
                s.KeepDigits();
                cache.digits.assign(s.GetText(), size_t(s.Length()));
                cache.hasDigits = true;
            }
            return contains(std::string_view(cache.digits), term.digits) ? 1 : kNone;
        }
        if (telmail && term.hasLetters)
            return kNone;  // a number is never found by letters
    }
    const std::string_view text = folded();
    const bool edits = !term.mostlyDigits && f.length > 31;
    return Quality(MatchFoldedText(text.data(), int(text.size()), term.text.GetText(), term.text.Length(), edits));
}

int FullTextFilter::MatchField(const VL_Suchbegriff& term, size_t k, const uint8_t* record) const
{
    const FeldDef& f = Feld(fields_[k]);
    const uint8_t* p = record + f.offset;
    if (f.length == 0 || p[0] == 0)
        return kNone;
    switch (f.type) {
        case 'F': {
            const uint32_t size = f.rsize;
            if (size == 0)
                return kNone;
            int q = kNone;
            for (uint32_t e = 0; e + size <= f.length; e += size) {
                if (f.roffs >= size)
                    break;
                const uint8_t* el = p + e + f.roffs;
                const int n = std::min<int>(el[0], static_cast<int>(size - f.roffs) - 1);
                if (n <= 0)
                    continue;
                q = std::min(q, MatchElement(term, f, reinterpret_cast<const char*>(el + 1), n));
                if (q == 1)
                    break;
            }
            return q;
        }
        case 'U':
        case 'W': {
            CStr200 s;
            s.AppendUInt64(UnsignedValue(p, f.type == 'W' ? 2 : 4));
            return s.Equals(term.text.GetText()) ? 1 : kNone;
        }
        default:
            break;
    }
    FieldText& cache = texts_[k];
    if (f.length >= kLongFieldLength) {
        if (!cache.hasFolded) {
            auto s = std::make_unique<CStr20000>();
            FormatFieldValue20000(*s, p, f.length, f.type, f.width, f.decimals, 0);
            s->MakeSearchKey();
            cache.folded = Keep(cache.buffer, s->GetText(), s->Length());
            cache.hasFolded = true;
        }
        const bool edits = !term.mostlyDigits && f.length > 31;
        return Quality(MatchFoldedText(cache.folded.data(), int(cache.folded.size()), term.text.GetText(),
                                       term.text.Length(), edits));
    }
    if (f.type == 'S') {
        const int n = std::min<int>(p[0], f.length - 1);
        return MatchText(term, f, cache, reinterpret_cast<const char*>(p + 1), n);
    }
    return MatchText(term, f, cache, reinterpret_cast<const char*>(p), TextLength(p, f.length));
}

const std::string& FullTextFilter::LinkedText(const uint8_t* record, int32_t row) const
{
    if (!hasLinked_) {
        CStr1000 linked;
        linkedText_(linked, record, row);
        CStr1000 folded;
        folded.AssignSearchKey(linked.GetText());
        linkedFolded_.assign(folded.GetText(), size_t(folded.Length()));
        hasLinked_ = true;
    }
    return linkedFolded_;
}

int FullTextFilter::MatchRecord(const uint8_t* record, int32_t row) const
{
    if (texts_.size() != fields_.size())
        texts_.resize(fields_.size());
    for (FieldText& t : texts_)
        t.hasFolded = t.hasDigits = false;
    hasLinked_ = fixedLinked_;
    int overall = 1;
    for (int k = 0; k < terms_.count; ++k) {
        const VL_Suchbegriff& term = terms_.terms[k];
        int q = kNone;
        bool hit = false;
        for (size_t i = 0; i < fields_.size(); ++i) {
            const int r = MatchField(term, i, record);
            if (r == 1) {
                hit = true;
                break;
            }
            q = std::min(q, r);
        }
        if (!hit && (linkedText_ || fixedLinked_)) {
            const std::string& linked = LinkedText(record, row);
            const int r = Quality(MatchFoldedText(linked.data(), int(linked.size()), term.text.GetText(),
                                                  term.text.Length(), !term.mostlyDigits));
            if (r == 1)
                hit = true;
            else
                q = std::min(q, r);
        }
        if (!hit)
            overall = std::max(overall, q);
        if (overall >= kNone)
            break;  // a term found nowhere: the record is out whatever the others give
    }
    return overall >= kNone ? kNoMatch : overall + 1;
}

int32_t FullTextFilter::Count(const AdmitProc& admit, const ProgressProc& progress, uint16_t tableCount,
                              const uint16_t* tables, uint64_t code, uint32_t admitReach)
{
    BuildSearchableFields(storage::Dict().DBI_AktTabelle);
    int32_t counter = 1;
    const storage::CountTestProc test = [&](uint8_t* record, const CallCodeRec&) {
        if (progress)
            progress(counter);
        const int32_t row = counter++;
        if (admit && !admit(record))
            return kNoMatch;
        return MatchRecord(record, row);
    };
    // Without procedures that see the whole record, only the part of each
    // record up to the end of the last searchable field (and of what `admit`
    // looks at) is read.
    uint32_t reach = 0;
    if ((!admit || admitReach != 0) && !linkedText_) {
        reach = admit ? admitReach : 0;
        for (const uint32_t n : fields_)
            reach = std::max(reach, Feld(n).offset + Feld(n).length);
    }
    return DB_CountWithProc(test, nullptr, code, nullptr, kFullTextSelection, 0, tableCount, tables,
                            static_cast<uint8_t>(std::min(terms_.leadingStars, 255)), reach);
}

}  // namespace dialogs
