/*
 * Finds the next free running number for the current table's record and writes it into the record
 * buffer. DBI_SetLfdNr chooses the number field, makes the table current and builds a Search.
 * Search keeps a copy of the caller's record and probes the main index with variants of it that
 * differ only in the number bytes. The search is then dispatched by field type and length: text
 * numbers, either prefixed, plain or template-based, and 8-, 16- or 32-bit binary numbers. Each
 * path either finishes with the caller's record plus the new number, or restores the caller's
 * record and reports kExhausted (0).
 */
#include "tables/lfdnr/lfdnr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "tables/lfdnr/callcodes_lfdnr.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace {

constexpr uint16_t kExhausted = 0;
constexpr uint16_t kDone = 1;
// A template is widened until it has at least this many '*' digit places before any search.
constexpr uint32_t kMinTemplateStars = 4;

// One search: the table, the number field and a work copy of the caller's
// record. Every probe starts from the copy, so only the number bytes differ
// from the caller's record.
class Search {
public:
    // The prefix is the main index's first key field when it comes before the number field and
    // belongs to this table. Its first byte groups the numbers.
    Search(uint16_t table, uint32_t field, uint64_t code) : t_(Tab(table)), f_(Feld(field)), field_(field), code_(code)
    {
        record_ = static_cast<uint8_t*>(t_.recordBuffer);
        copy_.assign(record_, record_ + t_.file.recordSize1);
        const IndexDef& main = t_.indexes[0];
        if (t_.indexCount > 0 && main.KeyPositions() > 0 && main.keyFields[0] < field &&
            storage::OwnsField(t_, main.keyFields[0]))
            prefix_ = int64_t(main.keyFields[0]);
    }
    ~Search() = default;
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    const FeldDef& field() const { return f_; }
    uint32_t number() const { return field_; }
    TabDef& table() { return t_; }
    bool hasPrefix() const { return prefix_ >= 0; }
    uint32_t prefixOffset() const { return Feld(uint32_t(prefix_)).offset; }
    const uint8_t* copy() const { return copy_.data(); }
    uint8_t* record() { return record_; }
    uint8_t* num() { return record_ + f_.offset; }
    const uint8_t* copiedNum() const { return copy_.data() + f_.offset; }

    // The caller's record back in the buffer.
    void Restore() { std::memcpy(record_, copy_.data(), copy_.size()); }
    // The caller's record with these number bytes.
    void Set(const uint8_t* number)
    {
        Restore();
        std::memcpy(num(), number, f_.length);
    }
    // The entry of exactly the key in the record buffer exists.
    bool Exists(const uint8_t* number)
    {
        Set(number);
        return DB_Seek(code_) == 1;
    }
    // Stands on the last entry whose key is not above the key in the record
    // buffer: an exact hit is that entry itself.
    bool LastAtOrBelow()
    {
        const int r = DB_Seek(code_);
        if (DB_Status() != 0)
            DB_Last(code_);
        else if (r != 1)
            DB_Pred(code_);
        return DB_Status() == 0;
    }
    // Stands on the first entry not below the key, or on the last entry when
    // none follows.
    bool AtOrLast()
    {
        DB_Seek(code_);
        if (DB_Status() != 0)
            DB_Last(code_);
        return DB_Status() == 0;
    }
    bool Last()
    {
        DB_Last(code_);
        return DB_Status() == 0;
    }
    int Read() { return DB_Get(0, 3, code_, 1); }
    bool Back()
    {
        DB_Pred(code_);
        return DB_Status() == 0;
    }
    // Ends the search: the caller's record with the new number bytes.
    void Finish(const uint8_t* number) { Set(number); }

private:
    TabDef& t_;
    const FeldDef& f_;
    uint32_t field_;
    uint64_t code_;
    uint8_t* record_ = nullptr;
    std::vector<uint8_t> copy_;
    int64_t prefix_ = -1;
};

uint32_t Load(const uint8_t* p, uint32_t length)
{
    uint32_t v = 0;
    // Copies at most four bytes into a zeroed value; for length 2 the mask keeps the low 16 bits,
    // 0xFFFF.
    std::memcpy(&v, p, std::min<uint32_t>(length, 4));
    return length >= 4 ? v : v & ((1u << (8 * length)) - 1);
}
std::vector<uint8_t> Store(uint32_t v, uint32_t length)
{
    std::vector<uint8_t> b(length, 0);
    std::memcpy(b.data(), &v, std::min<uint32_t>(length, 4));
    return b;
}

// ---- Text numbers ----

std::vector<uint8_t> TextBytes(const std::string& s, uint32_t length)
{
    std::vector<uint8_t> b(length, 0);
    std::memcpy(b.data(), s.data(), std::min<size_t>(s.size(), length));
    return b;
}
// One(4) is "0001": the lowest number of width w.
std::string One(uint32_t w) { return std::string(w - 1, '0') + "1"; }

// The text of the field: exactly w characters of which the first is a digit
// or, with letters allowed, a capital letter, the others digits.
bool HoldsNumberText(const uint8_t* p, uint32_t w, uint32_t length, bool letters)
{
    if (w == 0 || w > length)
        return false;
    const char* c = reinterpret_cast<const char*>(p);
    if (!letters)
        return DB_NurZiffern(c, w, length);
    const bool first = (c[0] >= '0' && c[0] <= '9') || (c[0] >= 'A' && c[0] <= 'Z');
    // With letters allowed, "A123" holds but "a123" and "AB12" do not.
    return first && DB_NurZiffern(c + 1, w - 1, length - 1);
}

// Plus one from the right with carry. With letters the first place goes on from
// '9' to 'A' and up to 'Z'. False when the carry runs out of the first place.
bool Increment(std::string& s, bool letters)
{
    // Examples: "0099" gives "0100". With letters, "9999" gives "A000" and "Z999" gives false
    // because the carry leaves the first place.
    for (size_t i = s.size(); i-- > 0;) {
        char& c = s[i];
        if (i == 0 && letters && c == '9') {
            c = 'A';
            return true;
        }
        if (i == 0 && letters && c >= 'A' && c < 'Z') {
            ++c;
            return true;
        }
        if (c >= '0' && c < '9') {
            ++c;
            return true;
        }
        c = '0';
    }
    return false;
}

uint16_t PrefixedText(Search& s, uint32_t w)
{
    const uint32_t length = s.field().length;
    // The prefix byte comes from the caller's record; Set keeps it, so the probe key is that
    // prefix plus "Z99...".
    const uint8_t p = s.copy()[s.prefixOffset()];
    // The highest number of w places under the prefix ("Z99...").
    std::string highest(w, '9');
    highest[0] = 'Z';
    s.Set(TextBytes(highest, length).data());
    std::string found;
    if (s.LastAtOrBelow()) {
        do {
            if (s.Read() != 1)
                break;
            const uint8_t q = s.record()[s.prefixOffset()];
            // The walk goes back past entries of higher prefixes and past non-number texts. The
            // first qualifying entry at or below the prefix ends it, and it counts only if its
            // prefix is exactly p. For example, a last entry "A042" under p gives "A043".
            if (q <= p && HoldsNumberText(s.num(), w, length, true)) {
                if (q == p)
                    found.assign(reinterpret_cast<const char*>(s.num()), w);
                break;
            }
        } while (s.Back());
    }
    if (found.empty()) {
        s.Finish(TextBytes(One(w), length).data());
        return kDone;
    }
    if (!Increment(found, true)) {
        s.Restore();
        return kExhausted;
    }
    s.Finish(TextBytes(found, length).data());
    return kDone;
}

uint16_t PlainText(Search& s, uint32_t w)
{
    const uint32_t length = s.field().length;
    for (;;) {
        // The probe key is w nines, so the walk starts at the highest all-digit text of this
        // width.
        s.Set(TextBytes(std::string(w, '9'), length).data());
        std::string found;
        if (s.LastAtOrBelow()) {
            do {
                if (s.Read() != 1)
                    break;
                if (HoldsNumberText(s.num(), w, length, false)) {
                    found.assign(reinterpret_cast<const char*>(s.num()), w);
                    break;
                }
            } while (s.Back());
        }
        if (found.empty()) {
            s.Finish(TextBytes(One(w), length).data());
            return kDone;
        }
        if (Increment(found, false)) {
            s.Finish(TextBytes(found, length).data());
            return kDone;
        }
        // The highest number is taken: the lowest free one from 1 up.
        std::string n = One(w);
        bool fits = true;
        while (fits && s.Exists(TextBytes(n, length).data()))
            fits = Increment(n, false);
        if (fits) {
            s.Finish(TextBytes(n, length).data());
            return kDone;
        }
        if (w >= length) {
            s.Restore();
            return kExhausted;
        }
        ++w;
    }
}

uint32_t Stars(const char* t, uint32_t n) { return uint32_t(std::count(t, t + strnlen(t, n), '*')); }

// One more digit place: a '*' appended while the template is shorter than the
// field, else its first character that is no '*' removed and a '*' put at the
// end. False when the template cannot take another.
bool AddStar(char* t, uint32_t capacity)
{
    // The template need not be zero-terminated when it fills its whole array, so its length is
    // bounded by strnlen.
    const uint32_t length = uint32_t(strnlen(t, storage::kRunningNumberTemplateLength));
    if (length < capacity) {
        t[length] = '*';
        if (length + 1 < storage::kRunningNumberTemplateLength)
            t[length + 1] = 0;
        return true;
    }
    char* other = std::find_if(t, t + length, [](char c) { return c != '*'; });
    if (other == t + length)
        return false;
    // At capacity, "K-****" becomes "-*****": the first non-star character is removed and the rest
    // shift left.
    std::memmove(other, other + 1, size_t(t + length - other - 1));
    t[length - 1] = '*';
    return true;
}

uint16_t TemplateText(Search& s)
{
    const uint32_t length = s.field().length;
    // The template lives in the table definition, so truncation and added stars stay there after
    // this call.
    char* tmpl = s.table().runningNumberTemplate;
    const uint32_t capacity = std::min<uint32_t>(length, storage::kRunningNumberTemplateLength);
    if (strnlen(tmpl, storage::kRunningNumberTemplateLength) > capacity)
        tmpl[capacity < storage::kRunningNumberTemplateLength ? capacity : storage::kRunningNumberTemplateLength - 1] =
            0;
    while (Stars(tmpl, storage::kRunningNumberTemplateLength) < kMinTemplateStars)
        if (!AddStar(tmpl, capacity))
            break;
    for (;;) {
        const uint32_t stars = Stars(tmpl, storage::kRunningNumberTemplateLength);
        uint64_t limit = 1;
        // limit is 10 to the power of the star count, with the loop stopping once it reaches 2^40.
        for (uint32_t i = 0; i < stars && limit < (1ull << 40); ++i)
            limit *= 10;
        // Digits are zero-padded to the star count and substituted into the stars in order. For
        // example, template "K-****" with 42 gives "K-0042".
        auto text = [&](uint64_t n) {
            std::string digits = std::to_string(n);
            digits.insert(0, stars > digits.size() ? stars - digits.size() : 0, '0');
            std::string out;
            size_t d = 0;
            for (const char* c = tmpl; *c && c < tmpl + storage::kRunningNumberTemplateLength; ++c)
                out += *c == '*' ? digits[d++] : *c;
            return TextBytes(out, length);
        };
        auto exists = [&](uint64_t n) { return s.Exists(text(n).data()); };
        uint64_t result = 1;
        bool grow = false;
        // The search steps by 100, then back by 10, then forward by 1. With 1 to 250 taken, n
        // stops at 301, k falls from 291 to 241, and result rises from 242 to 251.
        if (exists(1)) {
            uint64_t n = 101;
            while (n < limit && exists(n))
                n += 100;
            if (n >= limit) {
                grow = true;
            } else {
                int64_t k = int64_t(n) - 10;
                while (k >= 1 && !exists(uint64_t(k)))
                    k -= 10;
                result = k >= 1 ? uint64_t(k) + 1 : 1;
                while (result < limit && exists(result))
                    ++result;
                grow = result >= limit;
            }
        }
        if (!grow) {
            s.Finish(text(result).data());
            return kDone;
        }
        // When every number below limit is taken, one more '*' raises the limit tenfold and the
        // search repeats.
        if (!AddStar(tmpl, capacity)) {
            s.Restore();
            return kExhausted;
        }
    }
}

uint16_t TextNumber(Search& s, bool force)
{
    const uint32_t length = s.field().length;
    const uint8_t* n = s.copiedNum();
    // Without force, only an empty field or a lone "0" is numbered; any other text is kept.
    const bool empty = n[0] == 0;
    const bool zero = n[0] == '0' && (length == 1 || n[1] == 0);
    if (!empty && !zero && !force)
        return kDone;
    // The number width is the field's decimals when they are set (at most the field length), else
    // the whole field.
    const uint32_t w = s.field().decimals ? std::min<uint32_t>(s.field().decimals, length) : length;
    if (w == 0)
        return kDone;
    if (s.hasPrefix())
        return PrefixedText(s, w);
    if (s.table().runningNumberTemplate[0] == 0)
        return PlainText(s, w);
    return TemplateText(s);
}

// ---- Binary numbers ----

// The number after `last` while the key with it exists; false past the top.
bool NextFree(Search& s, uint32_t& n, uint32_t top)
{
    uint32_t length = s.field().length;
    while (s.Exists(Store(n, length).data())) {
        // The number stops at top: when top itself exists, the search fails instead of wrapping to
        // 0.
        if (n >= top)
            return false;
        ++n;
    }
    return true;
}

PackedDate DateAt(const uint8_t* p)
{
    PackedDate d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

uint16_t Number16(Search& s, bool force)
{
    constexpr uint32_t kTop = 0xFFFF;
    if (Load(s.copiedNum(), 2) != 0 && !force)
        return kDone;
    TabDef& t = s.table();
    // Mode 2 numbers across the whole table. When the field before the number is a date, the
    // table's date mode applies: 0 numbers per exact date and 1 per year. A 'Y' field before the
    // number groups by its byte.
    int mode = 2;
    int64_t group = -1;
    if (s.number() > t.firstField) {
        const FeldDef& g = Feld(s.number() - 1);
        if ((g.type == 'D' || g.type == 'E') && g.length >= sizeof(PackedDate)) {
            mode = t.runningNumberDateMode;
            group = int64_t(s.number() - 1);
        } else if (g.type == 'Y') {
            group = int64_t(s.number() - 1);
        }
    }
    uint32_t last = 0;
    bool found = false;
    if (group >= 0 && (mode == 0 || mode == 1)) {
        const uint32_t off = Feld(uint32_t(group)).offset;
        const PackedDate date = DateAt(s.copy() + off);
        // The probe key is the caller's date with number 0xFFFF, so LastAtOrBelow lands on the
        // highest number of that date. In mode 1 the date becomes 31.12 of the year, which lands
        // on the year's highest entry.
        s.Set(Store(kTop, 2).data());
        if (mode == 1) {
            const PackedDate end(31, 12, date.year);
            std::memcpy(s.record() + off, &end, sizeof end);
        }
        if (s.LastAtOrBelow() && s.Read() == 1) {
            const PackedDate other = DateAt(s.record() + off);
            found = mode == 0 ? PackedDate::Equal(other, date) : other.year == date.year && !other.IsEmpty();
            last = Load(s.num(), 2);
        }
    } else if (group >= 0 && Feld(uint32_t(group)).type == 'Y' && t.branchCount == 0) {
        const uint32_t off = Feld(uint32_t(group)).offset;
        const uint8_t b = s.copy()[off];
        s.Restore();
        bool standing = false;
        if (b == 0xFF) {
            standing = s.Last();
        } else {
            // Seeking the first entry of the next group byte, then walking back, reaches the last
            // entry of group b. For b = 0xFF there is no next byte, so the walk starts at the
            // table's last entry.
            s.record()[off] = uint8_t(b + 1);
            standing = s.AtOrLast();
        }
        if (standing) {
            do {
                if (s.Read() != 1)
                    break;
                if (s.record()[off] <= b) {
                    found = s.record()[off] == b;
                    last = Load(s.num(), 2);
                    break;
                }
            } while (s.Back());
        }
    } else {
        s.Restore();
        if (s.Last() && s.Read() == 1) {
            found = true;
            last = Load(s.num(), 2);
        }
    }
    if (found && last >= kTop) {
        s.Restore();
        return kExhausted;
    }
    // Counting starts above the group's highest number, or at 1 for a new group, and NextFree then
    // steps over any numbers that are taken.
    uint32_t n = found ? last + 1 : 1;
    if (!NextFree(s, n, kTop)) {
        s.Restore();
        return kExhausted;
    }
    s.Finish(Store(n, 2).data());
    return kDone;
}

uint16_t Number8(Search& s)
{
    // An 8-bit field is numbered only while it is 0, even with force.
    if (s.copiedNum()[0] != 0)
        return kDone;
    uint32_t n = 1;
    if (!NextFree(s, n, 0xFF)) {
        s.Restore();
        return kExhausted;
    }
    s.Finish(Store(n, 1).data());
    return kDone;
}

// The lowest free number from `from` up to `to`; false when none is.
bool LowestFree(Search& s, uint32_t from, uint32_t to, uint32_t& out)
{
    uint32_t n = from;
    while (s.Exists(Store(n, 4).data())) {
        if (n >= to)
            return false;
        ++n;
    }
    out = n;
    return true;
}

uint16_t Number32(Search& s, bool force)
{
    if (Load(s.copiedNum(), 4) != 0 && !force)
        return kDone;
    TabDef& t = s.table();
    if (s.hasPrefix()) {
        const uint32_t off = s.prefixOffset();
        const uint8_t p = s.copy()[off];
        s.Restore();
        bool standing = false;
        if (p == 0xFF) {
            standing = s.Last();
        } else {
            s.record()[off] = uint8_t(p + 1);
            standing = s.AtOrLast();
        }
        int status = 1;
        bool found = false;
        uint32_t last = 0;
        if (standing) {
            do {
                status = s.Read();
                if (status != 1)
                    break;
                if (s.record()[off] <= p) {
                    found = s.record()[off] == p;
                    last = Load(s.num(), 4);
                    break;
                }
            } while (s.Back());
        }
        if (found && last == 0xFFFFFFFFu) {
            s.Restore();
            return kExhausted;
        }
        s.Finish(Store(found ? last + 1 : 1, 4).data());
        // The result here is the status of the last read rather than kDone; 1 when the walk found
        // an entry.
        return uint16_t(status);
    }
    const uint32_t start = t.runningNumberRange[0];
    const uint32_t end = t.runningNumberRange[1];
    s.Restore();
    uint32_t n = 0;
    if (!s.Last() || s.Read() != 1) {
        // An empty table starts at the range start, or at 1 when the start is 0 or 1.
        n = start >= 2 ? start : 1;
    } else {
        const uint32_t last = Load(s.num(), 4);
        if (last == 0xFFFFFFFFu && start == 0 && end == 0) {
            s.Restore();
            return kExhausted;
        }
        n = last + 1;
        if (start != 0 || end != 0) {
            if (n < start) {
                n = start;
            } else if (n > start || (end != 0 && n > end)) {
                uint32_t free = 0;
                if (LowestFree(s, start ? start : 1, end ? end : 0xFFFFFFFFu, free))
                    n = free;
            }
        }
    }
    s.Finish(Store(n, 4).data());
    return kDone;
}

}  // namespace

bool DB_NurZiffern(const char* text, uint32_t n, uint32_t fieldLength)
{
    for (uint32_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // "123\0" with n 3 and length 5 holds; "1234" does not, because the fourth character does not
    // end the text.
    return n >= fieldLength || text[n] == 0;
}

uint16_t DB_SetLfdNr(bool force, uint64_t code)
{
    if (storage::IsDefinedTable(storage::Dict().DBI_AktTabelle)) {
        const TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
        // The table's own procedure runs first with force as 0 or 1, and the search below runs
        // whatever it does.
        if (t.procs2.runningNumber)
            t.procs2.runningNumber(force ? 1 : 0);
    }
    return DBI_SetLfdNr(force, code);
}

uint16_t DBI_SetLfdNr(bool force, uint64_t code)
{
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    if (!storage::IsDefinedTable(table))
        return kDone;
    TabDef& t = Tab(table);
    if (!t.recordBuffer || t.indexCount == 0)
        return kDone;
    uint32_t field = 0;
    // The table's running-number field is preferred. Only with force does the main index's first
    // key field stand in, and only when that field belongs to the table.
    if (t.runningNumberField >= 0 && storage::OwnsField(t, uint32_t(t.runningNumberField)))
        field = uint32_t(t.runningNumberField);
    else if (force && t.indexes[0].KeyPositions() > 0 && storage::OwnsField(t, t.indexes[0].keyFields[0]))
        field = t.indexes[0].keyFields[0];
    else
        return kDone;
    const CallCodeRec ctx = CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_CodeOnly(code), tables::kCC_LfdUse);
    // keep is built from the call code before DBI_Use makes the table current, and it lives until
    // the function returns.
    DB_UseObj keep(ctx.code);
    DBI_Use(table, ctx, 0);
    Search s(table, field, CallCodeRec::CallCodeRec_CodeOnly(code).Push(tables::kCC_LfdSearch));
    const FeldDef& f = Feld(field);
    if (f.type == 'A')
        return TextNumber(s, force);
    // A binary field is chosen by its length; any length other than 1, 2 or 4 is left unnumbered
    // and reported as done.
    switch (f.length) {
        case 1:
            return Number8(s);
        case 2:
            return Number16(s, force);
        case 4:
            return Number32(s, force);
        default:
            return kDone;
    }
}
