/*
 * Locates a mask field's dictionary entry and its value bytes in the table's record buffer, and
 * maps enumeration values between stored bytes and combo-box indexes. FieldDefOf is the checked
 * lookup each other function starts from; enumeration mapping runs through the mask's value map
 * and the conversion tables.
 */
#include "dialogs/masks/dialog/maskfields.h"

#include "base/format/numtext.h"
#include "base/memory/stringpool.h"
#include "base/strings/cstr.h"
#include "dialogs/masks/definition/maske.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "tables/globals/globals.h"

namespace dialogs {

const FeldDef* FieldDefOf(const Maskenfeld& f)
{
    // A missing dictionary or out-of-range number gives nullptr.
    return storage::Dict().fields && f.field < storage::Dict().fieldCount ? &Feld(f.field) : nullptr;
}

std::string FieldName(const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    const char* name = d ? DBI_StringBufferText(d->label) : nullptr;
    return name && *name ? name : "?";
}

uint32_t FieldRoom(const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    return d && FieldValue(f) ? d->length : 0;
}

uint8_t* FieldValue(const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    if (!d || !storage::IsDefinedTable(f.table))
        return nullptr;
    TabDef& t = Tab(f.table);
    if (!t.recordBuffer)
        return nullptr;
    uint32_t offset = d->offset;
    // E.g. length 10 in language variant 2 reads from offset + 20.
    if (d->flags & storage::kFeldFlag_MTUSPRED)
        offset += static_cast<uint32_t>(d->length) * DBI_Sprachvariante;
    // The larger record size bounds the value; a size of 0 skips the check.
    const uint32_t size = t.file.recordSize2 > t.file.recordSize1 ? t.file.recordSize2 : t.file.recordSize1;
    if (size && offset + d->length > size)
        return nullptr;
    return static_cast<uint8_t*>(t.recordBuffer) + offset;
}

bool IsEnumeration(const FeldDef& d)
{
    return (d.type == 'Y' || d.type == 'W') && Feld_GetPropNr(d) < storage::kNoEnumNr;
}

std::vector<std::string> EnumerationItems(const FeldDef& d)
{
    std::vector<std::string> items;
    if (!IsEnumeration(d))
        return items;
    const char* text = storage::EnumText(Feld_GetPropNr(d));
    // The current enumeration text is swapped in for counting and reading, then restored.
    const char* previous = base::GetCurrentEnumText();
    base::SetCurrentEnumText(text ? text : "");
    uint16_t separators = 0, longest = 0;
    CountEnumItems(separators, longest);
    // Items run from d.decimals through the separator count inclusive: decimals 2 and 4 separators
    // give items 2, 3 and 4.
    for (uint32_t n = d.decimals; n <= separators; ++n) {
        CStr200 item;
        GetEnumItemText(item, static_cast<uint16_t>(n));
        items.emplace_back(item.GetText());
    }
    base::SetCurrentEnumText(previous);
    return items;
}

namespace {

// A byte through one of the application's value conversions; an empty place
// leaves it as it is.
uint32_t Convert(const DBI_WertKonverterProc (&table)[kWertKonverterAnzahl], const FeldDef& d, uint32_t value)
{
    const int number = Feld_GetWertumwandlung(d);
    // Only 'Y' fields whose conversion number has a table entry are converted.
    if (d.type != 'Y' || number == kKeineWertumwandlung || !table[number])
        return value;
    uint8_t byte = static_cast<uint8_t>(value);
    return table[number](&byte, static_cast<uint8_t>(number));
}

}  // namespace

int DisplayedEnumIndex(const CMaske& mask, const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    const uint8_t* v = FieldValue(f);
    if (!d || !v)
        return -1;
    uint32_t value = d->type == 'W' ? platform::LoadLE16(v) : v[0];
    if ((f.options & kOptTRANSF) && value < 256) {
        value = mask.valueMap[value];
        // A map entry of 255 shows as index 0.
        if (value == 255)
            value = 0;
    }
    return static_cast<int>(Convert(DBI_WertKonverter.anzeige, *d, value));
}

uint8_t StoredEnumByte(const CMaske& mask, const Maskenfeld& f, uint32_t index)
{
    const FeldDef* d = FieldDefOf(f);
    // The index is cut to a byte before conversion; without an entry it passes unchanged.
    uint32_t v = d ? Convert(DBI_WertKonverter.umkehrung, *d, index & 0xFF) : index;
    // The first map position holding the value wins.
    if (f.options & kOptTRANSF)
        for (uint32_t i = 0; i < 256; ++i)
            if (mask.valueMap[i] == v) {
                v = i;
                break;
            }
    return static_cast<uint8_t>(v);
}

const uint8_t* TablePermission(uint16_t table) { return storage::IsDefinedTable(table) ? Tab(table).rights : nullptr; }

}  // namespace dialogs
