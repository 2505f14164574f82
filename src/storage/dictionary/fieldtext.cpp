/*
 * Turns a field's stored bytes into display text according to the field's dictionary definition,
 * and builds the readable text of an index key. Each value path first checks the branch flag, then
 * tries an enumeration item, and otherwise hands the bytes to the typed formatter. The decimals
 * for the formatter come from DB_FeldNachkommastellen, which may read a selector field in the
 * table's record buffer. DB_SchluesselText walks the key positions of the key-building context's
 * index, producing one part per field and falling back to DB_FeldAlsText for ordinary fields.
 * Enumeration items are read through the formatter's shared current-text setting, which
 * EnumTextScope swaps in and restores.
 */
#include "storage/dictionary/fieldtext.h"

#include <algorithm>

#include "base/format/fieldformat.h"
#include "base/format/numtext.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "storage/keybuild/keybuild.h"

namespace {

// Keeps the formatter's current enumeration text for a scope.
class EnumTextScope {
public:
    // Saves the formatter's shared enumeration text and installs the given one, and the destructor
    // puts the saved text back, so callers outside this scope keep their own text. Copying is
    // deleted so that the restore cannot run twice.
    explicit EnumTextScope(const char* text) : previous_(base::GetCurrentEnumText()) { base::SetCurrentEnumText(text); }
    ~EnumTextScope() { base::SetCurrentEnumText(previous_); }
    EnumTextScope(const EnumTextScope&) = delete;
    EnumTextScope& operator=(const EnumTextScope&) = delete;

private:
    const char* previous_;
};

// The item of an enumeration field's text that its value selects, when the
// field is one ('Y' or 'W' with a PROP_ text): true and the item in `item`.
bool EnumItem(const FeldDef& f, const uint8_t* value, CStr200& item)
{
    // Only 'Y' and 'W' fields whose property slot is below kNoEnumNr have an item text; every
    // other field falls through to the caller's other paths.
    const uint16_t slot = Feld_GetPropNr(f);
    if ((f.type != 'Y' && f.type != 'W') || slot >= storage::kNoEnumNr)
        return false;
    // A 'Y' value is one byte and a 'W' value is a little-endian 16-bit number. The field's
    // decimals are added as an offset to the item number: a 'Y' byte of 2 with decimals 1 asks for
    // item 3.
    const uint32_t raw = f.type == 'Y' ? value[0] : platform::LoadLE16(value);
    const char* text = storage::EnumText(slot);
    EnumTextScope scope(text ? text : "");
    GetEnumItemText(item, static_cast<uint16_t>(raw + f.decimals));
    return true;
}

// A byte below 200 shows as itself plus one, for example 5 shows as 6 and 199 as 200. A higher
// byte wraps within 8 bits, for example 210 becomes 277 - 256 = 21.
void BranchText(CStr200& out, uint8_t b) { out.AppendUIntWidth(b < 200 ? b + 1u : static_cast<uint8_t>(b + 67), -2); }

}  // namespace

void DB_FeldNachkommastellen(uint32_t field, uint8_t& decimals, uint8_t& decimals2)
{
    // When the dictionary is missing or the field number is out of range, both outputs are left
    // exactly as the caller passed them.
    if (!storage::Dict().fields || field >= storage::Dict().fieldCount)
        return;
    const FeldDef& f = Feld(field);
    if (f.type != 'L' && f.type != 'N')
        return;
    decimals = f.type == 'N' ? 3 : f.decimals;
    decimals2 = f.decimals;
    if (!(f.flags & storage::kFeldFlag_NKSI))
        return;
    const uint16_t table = DB_TabNrVonFeld(field);
    if (table >= base::kNoTable)
        return;
    const TabDef& t = Tab(table);
    // Scans downward, starting just below the field. The first 'Y' field with NKSI ends the search
    // even when the table has no record buffer, and in that case the counts set above stay.
    for (uint32_t s = field; s-- > t.firstField;) {
        const FeldDef& sel = Feld(s);
        if (sel.type == 'Y' && (sel.flags & storage::kFeldFlag_NKSI)) {
            const uint8_t* record = static_cast<const uint8_t*>(t.recordBuffer);
            if (record) {
                const uint8_t c = record[sel.offset];
                // The selector byte indexes two halves of one table. For example, c = 4 reads
                // entry 260 for the first count and entry 4 for the second.
                decimals = storage::Dict().nksiDecimals[256 + c];
                decimals2 = storage::Dict().nksiDecimals[c];
            }
            return;
        }
    }
}

void DB_FeldAlsText(CStr200& out, uint32_t field, const void* record, int32_t slot)
{
    out.Clear();
    if (!storage::Dict().fields || field >= storage::Dict().fieldCount || !record)
        return;
    const FeldDef& f = Feld(field);
    const uint8_t* v = static_cast<const uint8_t*>(record) + f.offset;
    if (f.flags & storage::kFeldFlag_EFILIALE) {
        BranchText(out, v[0]);
        return;
    }
    if (EnumItem(f, v, out))
        return;
    // Both counts start at the field's own decimals, because DB_FeldNachkommastellen leaves them
    // untouched for types other than 'L' and 'N'.
    uint8_t d1 = f.decimals, d2 = f.decimals;
    DB_FeldNachkommastellen(field, d1, d2);
    FormatFieldValue(out, v, f.length, f.type, f.width, d1, d2, slot);
}

void DB_WertAlsText(CStr20000& out, uint32_t field, const void* value)
{
    out.Clear();
    if (!storage::Dict().fields || field >= storage::Dict().fieldCount || !value)
        return;
    const FeldDef& f = Feld(field);
    const uint8_t* v = static_cast<const uint8_t*>(value);
    CStr200 part;
    // The branch and enumeration helpers write a CStr200, so their text is built in `part` and
    // then appended to the larger output.
    if (f.flags & storage::kFeldFlag_EFILIALE) {
        BranchText(part, v[0]);
        out.AppendStr(part);
        return;
    }
    if (EnumItem(f, v, part)) {
        out.AppendStr(part);
        return;
    }
    uint8_t d1 = f.decimals, d2 = f.decimals;
    DB_FeldNachkommastellen(field, d1, d2);
    FormatFieldValue20000(out, v, f.length, f.type, f.width, d1, d2);
}

void DB_SatzFeldAlsText(CStr200& out, uint16_t table, uint32_t field)
{
    out.Clear();
    if (!storage::IsDefinedTable(table) || field >= storage::Dict().fieldCount || !Tab(table).recordBuffer)
        return;
    const FeldDef& f = Feld(field);
    const uint8_t* v = static_cast<const uint8_t*>(Tab(table).recordBuffer) + f.offset;
    if (EnumItem(f, v, out))
        return;
    // A memo is shown at its storage length, capped at INT16_MAX to fit the width argument, with
    // no decimals and slot 0.
    if (f.type == 'M') {
        FormatFieldValue(out, v, f.length, f.type, static_cast<int16_t>(std::min<uint16_t>(f.length, INT16_MAX)), 0, 0,
                         0);
        return;
    }
    uint8_t d1 = f.decimals, d2 = f.decimals;
    DB_FeldNachkommastellen(field, d1, d2);
    FormatFieldValue(out, v, f.length, f.type, f.width, d1, d2, 0);
}

void DB_FeldTypText(CStr200& out, uint64_t chain)
{
    uint16_t table;
    uint32_t field;
    // On failure DB_SucheFeld has already shown message 548; only the code of the caller's chain
    // is passed on.
    if (!DB_SucheFeld("Memvar2->FeldTyp", table, field, CallCodeRec::CallCodeRec_CodeOnly(chain))) {
        out.Assign("ERROR!");
        return;
    }
    DB_SatzFeldAlsText(out, table, field);
}

void DB_SchluesselText(CStr200& out, const uint8_t* record, int32_t slot)
{
    out.Clear();
    const storage::KeyBuildContext ctx = storage::GetKeyBuildContext();
    if (!storage::IsDefinedTable(ctx.table) || !record)
        return;
    const TabDef& t = Tab(ctx.table);
    // The index number must lie within both the table's index count and the size of the index
    // array.
    if (ctx.index >= t.indexCount || ctx.index >= storage::kMaxIndexes)
        return;
    const IndexDef& x = t.indexes[ctx.index];
    for (uint8_t k = 0; k < x.KeyPositions() && k < storage::kMaxKeyPositions; ++k) {
        // A key position whose field number is at or beyond the field count is unset. It is
        // skipped, so it adds neither a part nor a comma.
        if (x.keyFields[k] >= storage::Dict().fieldCount)
            continue;
        const FeldDef& f = Feld(x.keyFields[k]);
        const uint8_t* v = record + f.offset;
        CStr200 part;
        if (f.flags & (storage::kFeldFlag_IN | storage::kFeldFlag_INUMMER | storage::kFeldFlag_IPLZ)) {
            if (f.type == 'S') {
                // The character count is the storage length less one. A zero length yields no
                // characters instead of -1.
                const int chars = f.length ? f.length - 1 : 0;
                part.AppendPascalPadded(v, chars);
                if (f.flags & storage::kFeldFlag_IPLZ) {
                    int skip = 0;
                    // Strips a leading run of blanks and digits, for example "12345 Town" becomes
                    // "Town".
                    while (skip < part.Length() &&
                           (part.GetAt(skip) == ' ' || (part.GetAt(skip) >= '0' && part.GetAt(skip) <= '9')))
                        ++skip;
                    part.Delete(0, skip);
                }
            } else if (f.length) {
                part.AppendPrintable(reinterpret_cast<const char*>(v), f.length);
            }
        } else if (f.type == 'D' && x.jFlag) {
            // Short-date indexes keep the year as a signed little-endian 16-bit value, which is
            // shown as unsigned in four places.
            part.AppendUIntWidth(static_cast<uint16_t>(platform::LoadLE16s(v)), -4);
        } else {
            DB_FeldAlsText(part, x.keyFields[k], record, slot);
        }
        // A comma is added only after non-empty text. Parts "", "A" and "" therefore give "A,".
        if (!out.IsEmpty())
            out.AppendChar(',');
        out.AppendStr(part);
    }
}
