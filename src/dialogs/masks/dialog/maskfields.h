// What the mask dialog reads of a field's dictionary entry and record: the
// entry, its name, where its value lies, its enumeration items and the
// permission byte of a table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/format/fieldtypes.h"
#include "base/strings/cstr.h"

class CMaske;
struct FeldDef;
struct Maskenfeld;

namespace dialogs {

// What a list field's function pointers (Maskenfeld::rowTextProc,
// beforeFillProc, afterFillProc) point to: the text of row `row` (cells
// separated by tabs), and the calls before and after the rows are filled
// (with the list's registration index, -1 when it is not registered, and 0).
using MaskRowTextProc = void (*)(CStr1000& text, int32_t row);
using MaskFillProc = void (*)(int32_t registration, int32_t zero);

// The field's dictionary entry, nullptr when its number names none.
const FeldDef* FieldDefOf(const Maskenfeld& field);
// The field's name as written in its definition ("?" when it has none).
std::string FieldName(const Maskenfeld& field);
// The field's value in its table's record buffer; a multi-language field
// ("MTUSPRED") holds one value per language variant, one after the other, and
// the current variant's is taken. nullptr when the table has no record or the
// value would lie outside it.
uint8_t* FieldValue(const Maskenfeld& field);
// The bytes of a field's value that lie in its record (0 without a value).
uint32_t FieldRoom(const Maskenfeld& field);
// The field is an enumeration ('Y' or 'W' with a value list).
bool IsEnumeration(const FeldDef& d);
// The items of an enumeration field's value list, from its offset on.
std::vector<std::string> EnumerationItems(const FeldDef& d);
// The combo-box index that an enumeration field's stored value shows: through
// the mask's value map with TRANSF (entry 255 counts as 0), then, for a 'Y'
// field, through the display conversion when the field names one.
int DisplayedEnumIndex(const CMaske& mask, const Maskenfeld& field);
// The stored byte of a 'Y' enumeration whose combo box shows item `index`:
// through the inverse conversion when the field names one, then back through
// the mask's value map with TRANSF (the first entry holding the value).
uint8_t StoredEnumByte(const CMaske& mask, const Maskenfeld& field, uint32_t index);
// What the exchange of a field knows beside its bytes: its length, width and
// decimals, and what the field's options and the mask add.
base::FieldExchangeArgs FieldExchangeArgsOf(const CMaske& mask, const Maskenfeld& field, const FeldDef& d,
                                            const base::FieldType& t);
// The permission byte of a table, nullptr when it has none.
const uint8_t* TablePermission(uint16_t table);

}  // namespace dialogs
