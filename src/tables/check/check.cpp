/*
 * Tidies and checks a table's record buffer before it is stored, and answers the date-rule,
 * flag-rule and export-field questions about the current record. The tidy helpers serve both
 * DB_SatzBereinigen and DB_SatzPruefung. Every message of DB_SatzPruefung goes through Report, so
 * one caller's text can take the place of every box. DB_SatzFlagRegelAn, DB_SatzFlagRegel and
 * FlagWalk all share one switch byte. The flag and export functions act on the dictionary's
 * current table, which DB_SatzPruefung switches only for the span of a reference lookup.
 */
#include "tables/check/check.h"

#include <cstring>
#include <string>

#include "base/format/date.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "tables/check/callcodes_check.h"
#include "tables/extras/extras.h"
#include "tables/globals/helpers.h"

namespace {

constexpr int kMsgTextEmpty = 28;
constexpr int kMsgDateEmpty = 29;
constexpr int kMsgDateTooOld = 30;
constexpr int kMsgNumberZero = 31;
constexpr int kMsgNoReference = 32;
constexpr int kMsgDeleteDateRule = 816;
constexpr int kMsgClearFlagQuestion = 1034;
constexpr int kMsgSetFlagNote = 1035;

// DB_ExpFlagFelder turns an export word into a slot of flags by subtracting kExpFlag1, so 0x8001
// to 0x8008 give slots 0 to 7.
constexpr uint16_t kExpFlag1 = 0x8001;
constexpr uint16_t kExpFlag3 = 0x8003;
constexpr uint16_t kExpFlag4 = 0x8004;
constexpr uint16_t kExpFlag8 = 0x8008;
constexpr int kDateTextStyle = 3;
constexpr int32_t kKindError = 2;
constexpr int32_t kKindInformation = 3;

// 0 turns the flag rule off. It is read on each call of DB_SatzFlagRegel and FlagWalk and set
// through the reference DB_SatzFlagRegelAn returns.
uint8_t g_flagRule = 0;

using tables::Record;
bool IsMainKey(const FeldDef& f) { return (f.flags & storage::kFeldFlag_HI) != 0; }

// A text field (A, M): ends at its first zero byte, trailing blanks cut, the rest
// zero-filled. True when something is left.
bool TidyZeroEnded(uint8_t* p, uint32_t length, bool& wasEmpty)
{
    // Empty means nothing comes before the first zero byte. A field of blanks is therefore not
    // empty here, yet after tidying nothing is left, so the function returns false.
    wasEmpty = length == 0 || p[0] == 0;
    uint32_t n = 0;
    while (n < length && p[n] != 0)
        ++n;
    // Example: length 6 holding "ab  " and then a zero. n stops at 4, the blanks cut it to 2,
    // bytes 2 to 5 are zeroed, and the result is true.
    while (n > 0 && p[n - 1] == ' ')
        --n;
    std::memset(p + n, 0, length - n);
    return n > 0;
}

// A text with a length byte (S): the length limited to the field, trailing
// blanks and zeros cut, the bytes after the text zeroed. True when not empty.
bool TidyCounted(uint8_t* p, uint32_t length)
{
    if (length == 0)
        return false;
    // The text bytes after the length byte hold at most length-1 characters. So for a field of
    // length 10, a length byte of 12 becomes 9.
    if (p[0] >= length)
        p[0] = static_cast<uint8_t>(length - 1);
    uint32_t n = p[0];
    while (n > 0 && (p[n] == ' ' || p[n] == 0))
        --n;
    p[0] = static_cast<uint8_t>(n);
    std::memset(p + 1 + n, 0, length - 1 - n);
    return n > 0;
}

uint32_t ReadNumber(const uint8_t* p, uint32_t length)
{
    uint32_t v = 0;
    // Up to four bytes go into a zeroed value. A field longer than four bytes is judged by its
    // first four only, so the zero test of U, W and Y fields ignores the rest.
    std::memcpy(&v, p, length < 4 ? length : 4);
    if (length == 1)
        v &= 0xFF;
    else if (length == 2)
        v &= 0xFFFF;
    return v;
}

PackedDate ReadDate(const uint8_t* p, uint32_t length)
{
    PackedDate d;
    if (length >= sizeof d)
        std::memcpy(&d, p, sizeof d);
    return d;
}

void WriteDate(uint8_t* p, uint32_t length, const PackedDate& d)
{
    if (length >= sizeof d)
        std::memcpy(p, &d, sizeof d);
}

// Shows the message, or puts it into the caller's text.
void Report(CStr1000* text, int number, uint64_t code, const char* a1, const char* a2 = nullptr,
            const char* a3 = nullptr)
{
    CStr1000 message;
    LoadTextSubst(message, number, a1, a2, a3);
    // With a caller's text, no box is shown and the check goes on. A later failure overwrites the
    // text, so it ends up holding the last failing message.
    if (text) {
        text->Assign(message.GetText());
        return;
    }
    ShowErrorBox(message.GetText(),
                 CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_CodeOnly(code), tables::kCC_CheckMessage), 0,
                 0);
}

// A date rule's date too old: rule value n (months) not 0 and the date before
// the date n months before today.
bool TooOld(const PackedDate& d, uint16_t rule) { return rule != 0 && PackedDate::IsMonthsAgo(d, int16_t(rule)); }

}  // namespace

uint8_t& DB_SatzFlagRegelAn() { return g_flagRule; }

uint16_t DB_DatumRegelWert(uint32_t field)
{
    const FeldDef& f = Feld(field);
    // Example: RSIZE_ 6 with ROFFS_ 0 gives a rule of 6 months. A value of 0 means the field has
    // no date rule.
    return static_cast<uint16_t>(f.rsize | (f.roffs << 8));
}

void DB_SatzBereinigen(uint16_t table)
{
    if (!storage::IsDefinedTable(table))
        return;
    const TabDef& t = Tab(table);
    uint8_t* record = Record(t);
    if (!record)
        return;
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i) {
        const FeldDef& f = Feld(i);
        bool wasEmpty = false;
        if (f.type == 'A' || f.type == 'M')
            TidyZeroEnded(record + f.offset, f.length, wasEmpty);
        else if (f.type == 'S')
            TidyCounted(record + f.offset, f.length);
    }
}

bool DB_SatzPruefung(uint16_t table, int stampSwitch, uint64_t code, bool keyFieldsOnly, const void* previous,
                     CStr1000* text, bool runningNumberDate)
{
    if (!storage::IsDefinedTable(table))
        return false;
    const TabDef& t = Tab(table);
    uint8_t* record = Record(t);
    if (!record)
        return false;
    const auto* before = static_cast<const uint8_t*>(previous);
    // Change marks need a stamp mode, a field-stamp area and a previous record to compare with.
    const bool marks = t.stampMode != 0 && t.fieldStamps != nullptr && before != nullptr;
    const std::string title = storage::PoolText(t.title);
    PackedDate today;
    PackedDate::SetToday(today);
    bool passed = true;
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i) {
        FeldDef& f = Feld(i);
        if (keyFieldsOnly && !IsMainKey(f))
            continue;
        if (f.flags & storage::kFeldFlag_NOCLEAN)
            continue;
        uint8_t* p = record + f.offset;
        const bool oblig = (f.flags & storage::kFeldFlag_OBLIG) != 0;
        bool empty = false;
        switch (f.type) {
            case 'A':
            case 'M': {
                bool firstZero = false;
                const bool left = TidyZeroEnded(p, f.length, firstZero);
                // For the reference lookup, only a leading zero byte counts as empty. A field of
                // blanks is tidied to nothing and fails a mandatory check, yet its reference is
                // still looked up.
                empty = firstZero;
                if (oblig && !left) {
                    Report(text, kMsgTextEmpty, code, title.c_str(), storage::PoolText(f.label).c_str());
                    passed = false;
                }
                break;
            }
            case 'S':
                empty = !TidyCounted(p, f.length);
                if (oblig && empty) {
                    Report(text, kMsgTextEmpty, code, title.c_str(), storage::PoolText(f.label).c_str());
                    passed = false;
                }
                break;
            case 'U':
            case 'W':
            case 'Y':
                empty = ReadNumber(p, f.length) == 0;
                if (oblig && empty) {
                    Report(text, kMsgNumberZero, code, title.c_str(), storage::PoolText(f.label).c_str());
                    passed = false;
                }
                break;
            case storage::kTypeDateAe:
            case 'D':
            case 'E': {
                // With stamp switch 0, an Ä field gets today's date before it is read, so the
                // checks below see today.
                if (f.type == storage::kTypeDateAe && stampSwitch == 0)
                    WriteDate(p, f.length, today);
                const PackedDate d = ReadDate(p, f.length);
                empty = d.IsEmpty();
                // The running-number date fails when empty even without the OBLIG flag.
                const bool numberField =
                    runningNumberDate && t.runningNumberField >= 0 && uint32_t(t.runningNumberField) == i;
                const uint16_t rule = DB_DatumRegelWert(i);
                if ((oblig || numberField) && empty) {
                    Report(text, kMsgDateEmpty, code, title.c_str(), storage::PoolText(f.label).c_str());
                    passed = false;
                } else if (!before && !keyFieldsOnly && TooOld(d, rule)) {
                    const std::string date = PackedDate::ToText(kDateTextStyle, d);
                    Report(text, kMsgDateTooOld, code, title.c_str(), std::to_string(rule).c_str(), date.c_str());
                    passed = false;
                }
                break;
            }
            default:
                break;
        }
        // A lookup happens only while every earlier check has passed and no text was given. SFMUSS
        // fields are always looked up, SFCHECK fields only when they hold a value, and only when
        // the linked table number is below the catalogue's table count.
        if (passed && !text &&
            ((f.flags & storage::kFeldFlag_SFMUSS) || ((f.flags & storage::kFeldFlag_SFCHECK) && !empty)) &&
            f.linkedTable < storage::Dict().DBI_AnzahlTabellen) {
            // SubTab_BackJoin works on the current table, so the current table and index are
            // saved, pointed at the checked table, and restored whatever the result.
            const uint16_t current = storage::Dict().DBI_AktTabelle;
            const uint8_t index = storage::Dict().currentIndex;
            storage::Dict().DBI_AktTabelle = table;
            const bool found =
                SubTab_BackJoin(i, 0, true, CallCodeRec::CallCodeRec_CodeOnly(code).Push(tables::kCC_CheckReference));
            storage::Dict().DBI_AktTabelle = current;
            storage::Dict().currentIndex = index;
            if (!found) {
                Report(nullptr, kMsgNoReference, code, title.c_str(), storage::PoolText(f.label).c_str(),
                       storage::PoolText(Tab(f.linkedTable).title).c_str());
                passed = false;
            }
        }
        if (marks) {
            // The compared bytes are the tidied ones. The mark is kept in the field's dictionary
            // entry, so it outlives this call.
            if (std::memcmp(p, before + f.offset, f.length) != 0)
                f.flags2 |= storage::kFeldFlag2_Changed;
            else
                f.flags2 &= ~storage::kFeldFlag2_Changed;
        }
    }
    return passed;
}

bool DB_DatumRegelPruefen(uint16_t table, uint64_t code)
{
    if (!storage::IsDefinedTable(table))
        return true;
    const TabDef& t = Tab(table);
    const uint8_t* record = Record(t);
    if (!record)
        return true;
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i) {
        const FeldDef& f = Feld(i);
        if ((f.type != 'D' && f.type != 'E') || DB_DatumRegelWert(i) == 0)
            continue;
        const uint16_t rule = DB_DatumRegelWert(i);
        const PackedDate d = ReadDate(record + f.offset, f.length);
        if (!TooOld(d, rule))
            return true;
        const std::string date = PackedDate::ToText(kDateTextStyle, d);
        const std::string title = storage::PoolText(t.title);
        ShowErrorNumber(
            kMsgDeleteDateRule, kKindError,
            CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_CodeOnly(code), tables::kCC_CheckDateRule),
            title.c_str(), std::to_string(rule).c_str(), date.c_str());
        return false;
    }
    return true;
}

bool DB_TabCheckProcRufen(int32_t value)
{
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return true;
    const TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    if (!t.procs1.tableCheck)
        return true;
    return t.procs1.tableCheck(t.structureVersion, value) != 0;
}

int DB_SatzFlagRegel(uint8_t& flag, bool setting)
{
    // Trace with the rule on. Setting a set flag refuses with 0, and setting a clear flag sets it
    // and returns 2. Clearing a set flag asks question 1034 and either clears it (2) or refuses
    // (0). Clearing a clear flag shows note 1035 and sets the flag (2).
    if (!g_flagRule)
        return 1;
    if (setting) {
        if (flag)
            return 0;
        flag = 1;
        return 2;
    }
    if (flag) {
        if (!AskYesNoNumber(kMsgClearFlagQuestion))
            return 0;
        flag = 0;
        return 2;
    }
    ShowErrorNumber(kMsgSetFlagNote, kKindInformation, CallCodeRec(0));
    flag = 1;
    return 2;
}

namespace {

// Walks the current table's fields in order; its callers check first that the table is defined.
// The rule gets only the first byte of the EXPFLAG4 field. An EXPFLAG3 field holding 0 ahead of
// it, or no EXPFLAG4 field at all, gives 1.
int FlagWalk(bool setting)
{
    if (!g_flagRule)
        return 1;
    const TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    uint8_t* record = Record(t);
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i) {
        const FeldDef& f = Feld(i);
        if (f.exportWord == kExpFlag3 && record[f.offset] == 0)
            return 1;
        if (f.exportWord == kExpFlag4)
            return DB_SatzFlagRegel(record[f.offset], setting);
    }
    return 1;
}

}  // namespace

int DB_SatzFlagPruefenPuffer(void* record)
{
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return 1;
    const TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    // A validation result of 0 refuses at once. The flag rule then reads the table's own record
    // buffer, not the one handed in, and runs as a clear.
    if (t.procs1.validation && t.procs1.validation(record, t.structureVersion, 0) == 0)
        return 0;
    return FlagWalk(false);
}

int DB_SatzFlagPruefen(int32_t value)
{
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return 1;
    const TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    if (t.procs1.validation && t.procs1.validation(t.recordBuffer, t.structureVersion, value) == 0)
        return 0;
    return FlagWalk(value != 0);
}

void DB_ExpFlagFelder(DB_ExpFlagFelderRec& out)
{
    // Every early return thus leaves each pointer null and the key length 0.
    out = DB_ExpFlagFelderRec();
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return;
    const TabDef& t = Tab(storage::Dict().DBI_AktTabelle);
    uint8_t* record = Record(t);
    if (!record || storage::FieldsOf(t) == 0)
        return;
    const FeldDef& f1 = Feld(t.firstField);
    const FeldDef* f2 = storage::FieldsOf(t) > 1 ? &Feld(t.firstField + 1) : nullptr;
    // Example: with three main-key fields, the key spans fields one and two and the branch is
    // field three. With two, the key is field one alone.
    if (t.branchCount) {
        out.key = record + f1.offset;
        out.keyLength = f1.length + (t.mainKeyFieldCount > 2 && f2 ? f2->length : 0);
        if (t.mainKeyFieldCount > 0 && t.mainKeyFieldCount <= storage::FieldsOf(t))
            out.branch = record + Feld(t.firstField + t.mainKeyFieldCount - 1).offset;
    } else if (f2 && IsMainKey(*f2)) {
        out.key = record + f2->offset;
        out.keyLength = f2->length;
        out.branch = record + f1.offset;
    } else {
        out.key = record + f1.offset;
        out.keyLength = f1.length;
    }
    // The first two fields are never taken as the change date or a flag. The walk ends at the
    // first EXPFLAG8 field.
    for (uint32_t i = t.firstField + 2; storage::OwnsField(t, i); ++i) {
        const FeldDef& f = Feld(i);
        if (f.type == storage::kTypeDateAe && !out.changeDate)
            out.changeDate = record + f.offset;
        if (f.exportWord >= kExpFlag1 && f.exportWord <= kExpFlag8) {
            // Example: 0x8003 gives k = 2. Only the first field of each slot is kept.
            const uint32_t k = f.exportWord - kExpFlag1;
            if (!out.flags[k] && (f.exportWord != kExpFlag1 || f.length == out.keyLength))
                out.flags[k] = record + f.offset;
        }
        if (f.exportWord == kExpFlag8)
            break;
    }
}
