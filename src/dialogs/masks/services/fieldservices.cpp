/*
 * Reads and writes mask field values directly in the table's record buffer. Two local helpers find
 * a dictionary field's bytes, and for multi-language fields the slot of the current language
 * variant. FocusControl and the rich-text stream callback work through these helpers. FocusControl
 * picks the radio button that matches a stored enumeration value. NotifyFieldChanged rewrites
 * procedure-button captions on every page and tab page when the caption-switch field changes, then
 * passes the change on. FormatFieldDisplay and SetEditReadOnly are thin wrappers over the
 * dictionary formatter and the control layer.
 */
#include "dialogs/masks/services/fieldservices.h"

#include <algorithm>
#include <cstring>

#include "base/language/language.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskcontrols.h"
#include "dialogs/masks/services/maskglobals.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/dictionary/lookup.h"
#include "tables/globals/globals.h"
#include "tables/open/open.h"

namespace {

// The bytes of a table field in its table's record buffer, or null.
uint8_t* FieldBytes(uint32_t field, uint16_t& length)
{
    // Every null answer leaves length at 0, so callers can test either the pointer or the length.
    length = 0;
    if (field >= storage::Dict().fieldCount)
        return nullptr;
    const uint16_t table = DB_TabNrVonFeld(field);
    if (!storage::IsDefinedTable(table) || !Tab(table).recordBuffer)
        return nullptr;
    const FeldDef& d = Feld(field);
    const TabDef& t = Tab(table);
    // The bound applies only when recordSize1 is nonzero. For example, offset 90 with length 20
    // against a record size of 100 gives null.
    if (t.file.recordSize1 && d.offset + d.length > t.file.recordSize1)
        return nullptr;
    length = d.length;
    return static_cast<uint8_t*>(t.recordBuffer) + d.offset;
}

// The same for a multi-language field ("MTUSPRED"): the value of the current
// language variant, which lies the field's length per variant further on.
uint8_t* VariantBytes(uint32_t field, uint16_t& length)
{
    uint8_t* bytes = FieldBytes(field, length);
    if (!bytes || !(Feld(field).flags & storage::kFeldFlag_MTUSPRED))
        return bytes;
    const TabDef& t = Tab(DB_TabNrVonFeld(field));
    // Variant slots follow one another at the field's own length. With length 30 and variant 2,
    // the bytes start 60 past the field's offset; variant 0 gives the same bytes as FieldBytes.
    const uint32_t offset = Feld(field).offset + static_cast<uint32_t>(length) * DBI_Sprachvariante;
    // The slot is checked against the larger of the two record sizes; when both are 0, no bound is
    // checked.
    const uint32_t size = std::max(t.file.recordSize1, t.file.recordSize2);
    if (size && offset + length > size) {
        length = 0;
        return nullptr;
    }
    return static_cast<uint8_t*>(t.recordBuffer) + offset;
}

}  // namespace

ui::Control* Maskenfeld::FocusControl()
{
    ui::Control* c = control;
    const uint8_t type = field < storage::Dict().fieldCount ? Feld(field).type : 0;
    // For a radio group on a 'Y' or 'B' field, the stored value (one byte, or two bytes
    // little-endian) selects the button: value 1 picks radio[0]. The value must also be below
    // radioCount, so with radioCount 3 only values 1 and 2 pick a button; any other value keeps
    // the field's own control.
    if (radioCount && (type == 'Y' || type == 'B')) {
        uint16_t length = 0;
        const uint8_t* bytes = FieldBytes(field, length);
        uint32_t value = 0;
        if (bytes && length >= 1)
            value = length >= 2 ? platform::LoadLE16(bytes) : bytes[0];
        if (value >= 1 && value < radioCount && value <= static_cast<uint32_t>(dialogs::kMaxRadioObjects) &&
            radio[value - 1])
            c = radio[value - 1];
    }
    // Nothing takes the focus while DB_Aktiv is set, but the chosen control is still returned.
    if (c && !tables::OpenVars().DB_Aktiv) {
        // Select-all applies only to plain text input: not 'B' or 'M' types, not radio groups, and
        // not fields with a list procedure.
        const bool selectAll = type != 'B' && type != 'M' && radioCount == 0 && listProc == 0;
        dialogs::maskui::FocusControl(*c, selectAll);
    }
    return c;
}

void CMaske::NotifyFieldChanged(int32_t field)
{
    // The field number is 1-based (fields_[field - 1]); numbers outside 1..fieldCount skip the
    // caption switch but still reach OnFieldChanged.
    if (field >= 1 && field <= fieldCount &&
        fields_[static_cast<size_t>(field - 1)].controlId == dialogs::kCaptionSwitchControl) {
        const uint8_t* permission = dialogs::Masks().editPermission;
        // With the permission byte set, language text 84 becomes 86 on the captions; without it,
        // 86 becomes 84. Only procedure slots with flag bit 0 are touched, on every sub-page and
        // tab-page dialog.
        const bool permitted = permission && *permission;
        const std::string from = GetLanguageText(permitted ? 84 : 86);
        const std::string to = GetLanguageText(permitted ? 86 : 84);
        for (int k = 0; k < dialogs::kProcSlots; ++k) {
            if (!(procs[k].flag & 1))
                continue;
            const int id = dialogs::kFirstProcButton + k;
            for (dialogs::MaskPageRecord& p : pages)
                if (p.dialog)
                    dialogs::maskui::ReplaceInCaption(*p.dialog, id, from, to);
            for (dialogs::MaskTabPageRecord& t : tabPages)
                if (t.dialog)
                    dialogs::maskui::ReplaceInCaption(*t.dialog, id, from, to);
        }
    }
    OnFieldChanged(field);
}

void FormatFieldDisplay(CStr200& out, uint32_t field, const void* value)
{
    // The output is cleared first, so an unknown field or a null value leaves it empty.
    out.Clear();
    if (field >= storage::Dict().fieldCount || !value)
        return;
    CStr20000 text;
    DB_WertAlsText(text, field, value);
    out.Assign(text.GetText());
}

bool SetEditReadOnly(ui::Dialog* dialog, int controlId)
{
    return dialog && dialogs::maskui::MakeEditReadOnly(*dialog, controlId);
}

int32_t MaskRtfStreamCallback(MaskRtfStreamState* state, uint8_t* buffer, int32_t size, int32_t* done)
{
    // The byte count is zeroed first, so every early return reports that nothing moved.
    if (done)
        *done = 0;
    if (!state || !state->field || !buffer || size <= 0)
        return 0;
    // Direction 2 streams into the text-source field; directions 0 and 1 use the field itself.
    const uint32_t field = state->direction == 2 ? state->field->textSourceField : state->field->field;
    uint16_t length = 0;
    uint8_t* bytes = VariantBytes(field, length);
    // A position at or past the slot's length ends the stream, since nothing is moved.
    if (!bytes || state->position >= length)
        return 0;
    // For example, with length 100, position 40 and size 32, room is 60: a read moves at most 32
    // bytes and stops early at a 0 byte, and a write moves 32 bytes.
    const uint32_t room = length - state->position;
    uint32_t moved = 0;
    if (state->direction == 0) {
        const uint8_t* from = bytes + state->position;
        while (moved < room && moved < static_cast<uint32_t>(size) && from[moved] != 0)
            ++moved;
        std::memcpy(buffer, from, moved);
    } else {
        moved = std::min(room, static_cast<uint32_t>(size));
        std::memcpy(bytes + state->position, buffer, moved);
        // The terminator goes in only if the write left room in the slot; a write that fills the
        // slot to its end has none.
        if (moved < room)
            bytes[state->position + moved] = 0;
    }
    state->position += moved;
    if (done)
        *done = static_cast<int32_t>(moved);
    return 0;
}
