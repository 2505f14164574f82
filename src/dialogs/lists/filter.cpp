#include "dialogs/lists/filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/format/fieldformat.h"
#include "base/strings/fold.h"
#include "base/strings/searchfold.h"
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

// Whether the text holds the term: the term's byte at `probe` looked for with
// memchr, the whole term compared where it lies (terms and texts are short).
bool Contains(const char* text, size_t n, const char* term, size_t m, size_t probe = 0)
{
    if (m == 0)
        return true;
    if (m > n)
        return false;
    if (probe >= m)
        probe = 0;
    const char c = term[probe];
    const char* p = text + probe;
    const char* const last = text + (n - m) + probe;
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, c, size_t(last - p) + 1));
        if (!p)
            return false;
        if (p[-ptrdiff_t(probe)] == term[0] && std::memcmp(p - probe, term, m) == 0)
            return true;
        ++p;
    }
    return false;
}

// How common a folded byte is in names, streets and places (higher: rarer);
// the byte of a term that is looked for first is its rarest.
constexpr std::array<uint8_t, 256> BuildRarity()
{
    std::array<uint8_t, 256> r{};
    for (int b = 0; b < 256; ++b)
        r[b] = 200;
    const char common[] = " ENISRATDHULCGMOBWFKZPV";  // most common first
    for (int i = 0; common[i]; ++i)
        r[static_cast<unsigned char>(common[i])] = static_cast<uint8_t>(i);
    for (int d = '0'; d <= '9'; ++d)
        r[d] = 12;
    return r;
}
constexpr std::array<uint8_t, 256> kRarity = BuildRarity();

uint16_t RarestByte(const char* term, int m)
{
    int best = 0;
    for (int i = 1; i < m; ++i)
        if (kRarity[static_cast<unsigned char>(term[i])] > kRarity[static_cast<unsigned char>(term[best])])
            best = i;
    return static_cast<uint16_t>(best);
}

bool HasWildcards(const char* term, int m)
{
    return std::memchr(term, '?', size_t(m)) || std::memchr(term, '*', size_t(m));
}

// A folded term against a folded text that does not hold it, without edits:
// the matcher still takes an occurrence that runs past the text's end with up
// to two missing characters as edits, so the text's last characters are tried
// against the term's first ones, all but one or two of them.
inline int MatchPastTheEnd(const char* text, int length, const char* term, int termLength)
{
    for (int n = termLength - 1; n >= std::max(1, termLength - 2); --n)
        if (n <= length && text[length - n] == term[0] && std::memcmp(text + length - n, term, size_t(n)) == 0)
            return 1 + termLength - n;
    return 0;
}

// A folded term against a folded text that does not hold it: with edits the
// fuzzy matcher, else the form running past the text's end.
inline int MatchWithoutOccurrence(const char* text, int length, const char* term, int termLength, bool edits)
{
    if (edits)
        return base::cstr_core::FuzzyMatchPattern(text, length, term, termLength, true);
    return MatchPastTheEnd(text, length, term, termLength);
}

// The characters of value (up to `length` or a NUL, at most 2000) folded for
// matching into buffer, as CStr2000::MakeSearchKey folds them.
std::string_view FoldInto(std::vector<char>& buffer, const char* value, int length)
{
    constexpr int kCapacity = 2000;
    if (buffer.size() < size_t(kCapacity))
        buffer.resize(size_t(kCapacity));
    const int n = base::cstr_core::StrLen(value, length <= 0 || length > kCapacity ? kCapacity : length);
    return {buffer.data(), size_t(base::SearchFoldText(value, n, buffer.data(), kCapacity))};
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

// A field whose folded text is matched as it stands: the exact form, the
// form running past its end and the fuzzy one (not a number plate, not a
// telephone field, not a long text).
bool IsPlainTextField(const FeldDef& f)
{
    return (f.type == 'A' || f.type == 'M' || f.type == 'S') && f.length < kLongFieldLength &&
           !(f.flags & (storage::kFeldFlag_KFZ | storage::kFeldFlag_TELMAIL)) && f.picture != kPicturePhone;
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

void FullTextFilter::SetTerms(const char* text, int length)
{
    terms_.ParseTerms(text, length);
    for (int k = 0; k < VL_Suchbegriffe::kMaxTerms; ++k) {
        const CStr200& t = terms_.terms[k].text;
        forms_[k].wildcards = HasWildcards(t.GetText(), t.Length());
        forms_[k].probe = RarestByte(t.GetText(), t.Length());
    }
}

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
    if (HasWildcards(term, termLength))
        return base::cstr_core::FuzzyMatchPattern(text, length, term, termLength, edits);
    if (Contains(text, size_t(length), term, size_t(termLength)))
        return 1;
    return MatchWithoutOccurrence(text, length, term, termLength, edits);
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

void FullTextFilter::PrepareLayout() const
{
    layout_.resize(fields_.size());
    texts_.resize(fields_.size());
    plainTexts_.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
        const FeldDef& f = Feld(fields_[i]);
        FieldForm& form = layout_[i];
        form.offset = f.offset;
        form.length = f.length;
        form.plain = IsPlainTextField(f);
        form.lengthPrefixed = f.type == 'S';
        form.edits = f.length > 31;
    }
}

void FullTextFilter::FoldPlainFields(const uint8_t* record) const
{
    constexpr int kCapacity = 2000;  // the fold of CStr2000::MakeSearchKey
    plainUsed_ = 0;
    plainPresent_ = 0;
    for (size_t i = 0; i < layout_.size(); ++i) {
        const FieldForm& f = layout_[i];
        PlainText& t = plainTexts_[i];
        t.length = kNotPlain;
        if (!f.plain)
            continue;
        const uint8_t* p = record + f.offset;
        if (f.length == 0 || p[0] == 0) {
            t.length = kAbsent;
            continue;
        }
        const uint8_t* value = p;
        int n = f.length;
        if (f.lengthPrefixed) {
            value = p + 1;
            n = std::min<int>(p[0], f.length - 1);
        }
        const size_t need = size_t(plainUsed_) + size_t(std::min(2 * n, kCapacity)) + 1;
        if (plain_.size() < need)
            plain_.resize(std::max(need, 2 * plain_.size()));
        char* out = plain_.data() + plainUsed_;
        const int length = base::SearchFoldText(reinterpret_cast<const char*>(value), n, out, kCapacity);
        t.start = plainUsed_;
        t.length = length;
        plainUsed_ += uint32_t(length);
        plain_[plainUsed_++] = 0;
        ++plainPresent_;
    }
}

int FullTextFilter::MatchRecord(const uint8_t* record, int32_t row) const
{
    PrepareLayout();
    return Match(record, row);
}

int FullTextFilter::Match(const uint8_t* record, int32_t row) const
{
    for (FieldText& t : texts_)
        t.hasFolded = t.hasDigits = false;
    hasLinked_ = fixedLinked_;
    FoldPlainFields(record);
    int overall = 1;
    for (int k = 0; k < terms_.count; ++k) {
        const VL_Suchbegriff& term = terms_.terms[k];
        const TermForm& form = forms_[k];
        const char* const text = term.text.GetText();
        const int m = term.text.Length();
        int q = kNone;
        // The exact form first, in all plain fields at once (the NUL between
        // two fields' texts is in no term): a hit in any field is the term's.
        bool hit =
            !form.wildcards && plainPresent_ != 0 && Contains(plain_.data(), plainUsed_, text, size_t(m), form.probe);
        for (size_t i = 0; i < fields_.size() && !hit; ++i) {
            const PlainText& t = plainTexts_[i];
            if (t.length == kAbsent)
                continue;
            int r = kNone;
            if (t.length >= 0) {
                const char* folded = plain_.data() + t.start;
                const bool edits = !term.mostlyDigits && layout_[i].edits;
                r = Quality(form.wildcards ? base::cstr_core::FuzzyMatchPattern(folded, t.length, text, m, edits)
                                           : MatchWithoutOccurrence(folded, t.length, text, m, edits));
            } else {
                r = MatchField(term, i, record);
            }
            if (r == 1)
                hit = true;
            else
                q = std::min(q, r);
        }
        if (!hit && (linkedText_ || fixedLinked_)) {
            const std::string& linked = LinkedText(record, row);
            const int r = Quality(MatchFoldedText(linked.data(), int(linked.size()), text, m, !term.mostlyDigits));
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
        return Match(record, row);
    };
    PrepareLayout();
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
