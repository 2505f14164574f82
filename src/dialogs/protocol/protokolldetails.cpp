/*
 * Shows one change-protocol entry in a read-only details mask. Zeigen defines a mask over the
 * protocol table with the dialog that DialogId picks from the entry's type byte, then runs it.
 * InitDialog, the dialog's set-up override, decodes the entry into the controls: its fixed fields
 * (entry number, packed date and time, user, function or deleted flag, field identifier, branch
 * bytes) and its old and new values. The entry pointer given to the constructor must stay valid
 * while the dialog is open. When the key is read from the record, the protocol record's prefix
 * bytes must also lie in front of the entry.
 */
#include "dialogs/protocol/protokolldetails.h"

#include <cstring>
#include <memory>

#include "base/format/date.h"
#include "base/memory/stringpool.h"
#include "base/services/apphooks_base.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "dialogs/masks/services/fieldservices.h"
#include "dialogs/templates/dialogtemplates.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "tables/protocol/protocol.h"

using namespace tables;

namespace {

// Maps the entry's function byte to its label; codes outside 1..4 give an empty text, so control
// 310 stays blank for them.
const char* FunctionText(uint8_t function)
{
    switch (function) {
        case 1:
            return "Stammdatenbearbeitung";
        case 2:
            return "Stammdatenimport";
        case 3:
            return "Externe Artikeldatei";
        case 4:
            return "Administrationsfunktion";
        default:
            return "";
    }
}

// A string-pool handle as text, with an empty string instead of null, so SetItemText always gets a
// valid pointer.
const char* Pool(uint32_t handle)
{
    const char* t = DBI_StringBufferText(handle);
    return t ? t : "";
}

}  // namespace

// A null key text is stored as empty, and the flag is kept as 0 or 1.
CProtokollDetailsMaske::CProtokollDetailsMaske(uint16_t table, const uint8_t* data, bool fromRecord, const char* key)
    : protocolTable(table), protocolData(data), keyText(key ? key : ""), keyTextFromRecord(fromRecord ? 1 : 0)
{
}

int CProtokollDetailsMaske::DialogId() const
{
    // A null entry falls back to the normal form rather than reading the type byte.
    return protocolData && protocolData[kProtoType] == 'M' ? dialogs::kDlgProtocolDetailsMemo
                                                           : dialogs::kDlgProtocolDetails;
}

int CProtokollDetailsMaske::Zeigen()
{
    // Returns 0 without opening anything when the table is unknown or no entry was given;
    // otherwise it returns whatever DB_Maske_Start returns.
    if (!storage::IsDefinedTable(protocolTable) || !protocolData)
        return 0;
    if (!DB_Maske_Init(dialogs::kCC_DetailsMask, 0, protocolTable, static_cast<uint16_t>(DialogId()), 30))
        return 0;
    return DB_Maske_Start(16, "", 1);
}

int32_t CProtokollDetailsMaske::InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog)
{
    // Without a dialog, an entry or a known table, nothing is filled and only the default set-up
    // runs.
    if (!dialog || !protocolData || !storage::IsDefinedTable(protocolTable))
        return CMaske::InitDialog(page, tabPage, dialog);
    const TabDef& pt = Tab(protocolTable);
    const uint32_t prefix = pt.protocolPrefixLength;
    // The entry is the record minus its prefix, for example 300 - 20 = 280 bytes; a record no
    // larger than the prefix gives 0 rather than wrapping around.
    const uint32_t entrySize = pt.file.recordSize1 > prefix ? pt.file.recordSize1 - prefix : 0;
    const uint8_t* e = protocolData;
    int32_t table = -1, field = -1;
    // Both stay -1 when the entry names no known table or field, and the table and field controls
    // then stay empty.
    DB_ProtokollFeldSuchen(table, field, protocolTable, e);
    if (table >= 0) {
        dialog->SetItemText(300, Pool(Tab(uint32_t(table)).name));
        dialog->SetItemText(301, Pool(Tab(uint32_t(table)).title));
    }
    CStr200 t;
    // The key is rebuilt from the record's own key fields, those of the first index that belong to
    // the protocol table, joined with ", "; key positions of other tables are skipped.
    if (keyTextFromRecord && pt.indexCount > 0) {
        // The whole record begins prefix bytes before the entry; this is why the constructor's
        // pointer must lie inside a full protocol record.
        const uint8_t* record = e - prefix;
        const IndexDef& x = pt.indexes[0];
        for (int k = 0; k < x.KeyPositions(); ++k) {
            if (!storage::OwnsField(pt, x.keyFields[k]))
                continue;
            CStr200 part;
            DB_FeldAlsText(part, x.keyFields[k], record, 0);
            if (!t.IsEmpty())
                t.Append(", ");
            t.Append(part.GetText());
        }
    } else {
        t.Assign(keyText.c_str());
    }
    dialog->SetItemText(302, t.GetText());

    t.Clear();
    // The same formatting as the list's first column, so the list row and the details show the
    // same number.
    t.AppendUIntWidth(platform::LoadLE32(e + kProtoEntryNr), -5);
    dialog->SetItemText(304, t.GetText());
    PackedDate date;
    // The packed date and time are copied out of the byte buffer rather than read through a cast,
    // so the entry needs no alignment.
    std::memcpy(&date, e + kProtoDate, sizeof date);
    dialog->SetItemText(307, PackedDate::ToText(2, date));
    PackedTime time;
    std::memcpy(&time, e + kProtoTime, sizeof time);
    dialog->SetItemText(308, PackedTime::ToText(3, time));

    t.Clear();
    // The user number, a blank, then the text that App_GetUserName appends.
    t.AppendUIntWidth(platform::LoadLE16(e + kProtoUser), -3);
    t.AppendBlank();
    App_GetUserName(t);
    dialog->SetItemText(309, t.GetText());
    // The deleted flag takes precedence: a deleted record shows that text whatever its function
    // byte is.
    dialog->SetItemText(310,
                        e[kProtoFlags] & kProtoFlagDeleted ? "Datensatz gelöscht" : FunctionText(e[kProtoFunction]));

    // The identifier has a fixed length and may fill it completely; the zeroed array has one extra
    // byte, so it is always terminated.
    char ident[kProtoIdentLength + 1] = {};
    std::memcpy(ident, e + kProtoIdent, kProtoIdentLength);
    dialog->SetItemText(312, ident);
    if (field >= 0)
        dialog->SetItemText(313, Pool(Feld(uint32_t(field)).longLabel));

    const uint8_t kind = e[kProtoKind];
    const auto branch = [&](int id, uint8_t b) {
        CStr200 s;
        s.AppendUIntWidth(uint32_t(b) + 1, -2);
        dialog->SetItemText(id, s.GetText());
    };
    // The kind byte selects which branch controls are filled: 1 fills only 305, 2 only 306, 3
    // both, and any other value neither. Each is shown one-based, so a byte 0 appears as "1".
    if (kind == 1 || kind == 3)
        branch(305, e[kProtoBranch1]);
    if (kind == 2 || kind == 3)
        branch(306, e[kProtoBranch2]);

    // The two value buffers live on the heap and are filled by DB_ProtokollWerte from the entry
    // and its computed size.
    auto before = std::make_unique<CStr20000>();
    auto after = std::make_unique<CStr20000>();
    DB_ProtokollWerte(*before, *after, protocolTable, e, entrySize);
    // The length is passed explicitly, so the edit gets the value's full length rather than
    // stopping at its first zero byte.
    dialog->SetItemText(40644, std::string_view(before->GetText(), size_t(before->Length())));
    dialog->SetItemText(40645, std::string_view(after->GetText(), size_t(after->Length())));
    SetEditReadOnly(dialog, 40644);
    SetEditReadOnly(dialog, 40645);
    // The read-only settings come before the default set-up, which runs last on every path.
    return CMaske::InitDialog(page, tabPage, dialog);
}
