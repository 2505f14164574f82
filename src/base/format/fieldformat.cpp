/*
 * Turns a record field's raw bytes into display text. FormatInto looks up the type letter's table
 * entry, lets its format step append to the buffer, and then right-aligns what was appended when
 * the width is negative. The two public entry points differ only in capacity, slot and whether
 * texts keep their control characters.
 */
#include "base/format/fieldformat.h"

#include <cstring>

#include "base/format/fieldtypes.h"

namespace {

// Inserts n fill characters at pos.
void InsertFill(base::cstr_core::Buf& b, int pos, char fill, int n)
{
    char chunk[64];
    std::memset(chunk, fill, sizeof chunk);
    while (n > 0) {
        const int k = n < 64 ? n : 64;
        // Insert returning 0 ends the fill early, so a full buffer keeps what fit.
        if (base::cstr_core::Insert(b, pos, chunk, k) == 0)
            return;
        n -= k;
    }
}

void FormatInto(base::cstr_core::Buf& b, const void* data, uint16_t length, uint8_t type, int16_t w, uint16_t decimals,
                uint16_t shown, int32_t slot, bool longForm)
{
    const int start = b.len;
    const base::FieldType* t = base::FindFieldType(type);
    const int size = t ? t->size : 0;
    // A missing or short value returns before any alignment, leaving the output untouched.
    if (!data || (size > 0 && length < size))
        return;
    base::FieldFormatArgs a;
    a.w = w;
    a.aw = w < 0 ? -static_cast<int>(w) : w;
    // The width's low byte as a signed value: w = -10 gives -10, and w = 300 gives 44.
    a.lowByte = static_cast<int8_t>(static_cast<uint16_t>(w) & 0xFF);
    a.decimals = decimals;
    a.shown = shown;
    a.slot = slot;
    a.longForm = longForm;
    const int aw = a.aw;
    // An unknown letter appends nothing; the alignment below still holds.
    if (t && t->format)
        t->format(b, static_cast<const uint8_t*>(data), length, a);

    if (w >= 0)
        return;
    if (t && t->Has(base::FieldType::kZeroAligned)) {
        const int appended = b.len - start;
        if (appended >= aw)
            return;
        const char first = appended > 0 ? b.t[start] : 0;
        if (first >= '0' && first <= '9') {
            InsertFill(b, start, '0', aw - appended);
        } else if (first == '-' && appended > 1 && b.t[start + 1] >= '0' && b.t[start + 1] <= '9') {
            InsertFill(b, start + 1, '0', aw - appended);  // zeros after the sign
        } else {
            InsertFill(b, start, ' ', aw - appended);  // "N.A.", "k.A.", "-": blanks
        }
    } else if (b.len < aw) {
        InsertFill(b, start, ' ', aw - b.len);
    }
}

}  // namespace

int base::FieldValueSize(uint8_t type)
{
    const FieldType* t = FindFieldType(type);
    return t ? t->size : 0;
}

void FormatFieldValue(CStr200& out, const void* data, uint16_t length, uint8_t type, int16_t w, uint16_t decimals,
                      uint16_t shown, int32_t slot)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        FormatInto(b, data, length, type, w, decimals, shown, slot, false);
        return 0;
    });
}

void FormatFieldValue20000(CStr20000& out, const void* data, uint16_t length, uint8_t type, int16_t w,
                           uint16_t decimals, uint16_t shown)
{
    out.EditWith([&](base::cstr_core::Buf& b) {
        FormatInto(b, data, length, type, w, decimals, shown, 0, true);
        return 0;
    });
}
