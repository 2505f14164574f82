// The field commands of a running mask: clicks on field controls and field
// buttons, and the key commands of the field controls, turned into record
// lists (40101, 40712, 40725, the list buttons 40953..40962), the data and new
// buttons of a linked field (40723, 40724), the step commands (40719..40722)
// and the button aliases (40726..40728).
//
// A key command of a field control carries the control's id as its parameter;
// a click on a field's button carries the button's id as the command. Both end
// in RunFieldCommand, which saves the dialog's data first (with the linked
// tables' lookups off) and then runs the command for the field.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/startup/globals.h"
#include "dialogs/lists/datavl.h"
#include "dialogs/lists/dbvl.h"
#include "dialogs/lists/vlobject.h"
#include "dialogs/masks/controls/listcontrols.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/keyfields.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "dialogs/masks/run/dialogbridge.h"
#include "dialogs/masks/run/fieldpicker.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/snapshot.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/keybuild/keybuild.h"
#include "tables/clear/clear.h"
#include "tables/extras/extras.h"
#include "tables/globals/globals.h"
#include "tables/lfdnr/lfdnr.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "ui/app/beep.h"
#include "ui/controls/control.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"
#include "ui/controls/views.h"

using namespace dialogs;

namespace {

constexpr int kFirstListButton = 40953;
constexpr int kLastListButton = 40962;
constexpr int kListButtonEntry = 21;  // a length byte and 20 characters

bool IsListButton(int id) { return id >= kFirstListButton && id <= kLastListButton; }
bool IsFieldCommand(int id)
{
    return id == kCmdSelectionList || id == 40712 || id == 40725 || IsListButton(id) || (id >= 40719 && id <= 40728);
}

// The table a field refers to, base::kNoTable when none.
uint16_t LinkedTable(const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    if (!d || d->linkedTable >= base::kNoTable || !storage::IsDefinedTable(d->linkedTable))
        return base::kNoTable;
    return d->linkedTable;
}

bool Locked(const Maskenfeld& f) { return f.appliedState == 1; }

using ListButtonProc = void (*)(int32_t index);
using ListButtonMaskProc = void (*)(CMaske* mask);

}  // namespace

int CMaskDialog::FindFieldByControl(int controlId, FieldHit& hit) const
{
    hit = FieldHit{};
    if (!mask || controlId <= 0)
        return 0xFFFF;
    CMaske& m = *mask;
    LeadingKeyFields leadingKeys;
    for (uint32_t i = 0; i < m.fieldCount; ++i) {
        Maskenfeld& f = *m.Field(i);
        if (f.page != page)
            continue;
        const bool leading = leadingKeys.Next(f);
        if (f.tabPage != tabPage)
            continue;
        FieldPart part = FieldPart::kNone;
        const int last = f.controlId + std::max<int>(f.radioCount, 1) - 1;
        if (f.controlId != 0 && controlId >= f.controlId && controlId <= last)
            part = FieldPart::kControl;
        else if (f.vlId != 0 && controlId == f.vlId)
            part = FieldPart::kListButton;
        else if (f.datenId != 0 && controlId == f.datenId)
            part = FieldPart::kDataButton;
        else if (f.neuId != 0 && controlId == f.neuId)
            part = FieldPart::kNewButton;
        else if (f.historieId != 0 && controlId == f.historieId)
            part = FieldPart::kHistoryButton;
        if (part == FieldPart::kNone)
            continue;
        hit.pos = static_cast<int>(i);
        hit.field = &f;
        hit.part = part;
        hit.keyField = leading;
        return controlId;
    }
    return 0xFFFF;
}

intptr_t CMaskDialog::HandleFieldCommand(const ui::Command& c)
{
    CMaske& m = *mask;
    int id = c.id;
    if (id >= 39900 && id <= 39907) {
        // A double click: the list box's, or the list view's of a list shown as one.
        if (c.code == 2 || c.code == ui::NM_DBLCLK)
            RunListProcedure(id);
        else
            bridge::Save(*this);
        return 1;
    }
    if (c.code == ui::TCN_SELCHANGE)
        return HandleNotify(id, c.code, c.param);
    if (c.code == ui::TVN_SELCHANGED || c.code == ui::TVN_ITEMEXPANDED)
        return MaskTreeNotice(*this, id, c.code, c.param);
    // A date field takes the date picker from F4 in the field.
    if (id == kCmdSelectionList && PickDateForField(*this, c.param))
        return 1;
    if (id >= 41440 && id <= 41447) {
        RunListSelection(id - 1540, static_cast<int>(c.param));
        return 1;
    }
    // The list buttons act only with a list-button table and, but for 40961
    // and 40962, a text in their entry.
    if (IsListButton(id)) {
        const auto* table = static_cast<const uint8_t*>(m.listButtonTable);
        if (!table || (id < 40961 && table[(id - kFirstListButton) * kListButtonEntry] == 0))
            return 1;
    }
    int pos = -1;
    // The field ids: the mask's range, and buttons the application gave a
    // field outside it.
    FieldHit probe;
    const bool inRange =
        id > 0 && id != kCmdSelectionList && !IsFieldCommand(id) &&
        ((uint32_t(id) >= m.lowestId && uint32_t(id) <= m.highestId) || FindFieldByControl(id, probe) != 0xFFFF);
    if (inRange || id == 40712 || id == 40725 || IsListButton(id)) {
        FieldHit hit;
        bool listClick = false;
        if ((id == 40712 || id == 40725 || IsListButton(id)) && !inRange) {
            // These take the mask's first field: on the main page its key
            // field's list opens (the command keeps its id).
            Maskenfeld* first = m.fieldCount ? m.Field(0) : nullptr;
            if (first && IsMainKeyField(*first) && page == 0 && tabPage == 0) {
                hit.pos = 0;
                hit.field = first;
                hit.keyField = true;
                listClick = true;
            } else if (IsListButton(id)) {
                return 1;  // a click on the first field's own control: nothing opens
            }
        } else if (FindFieldByControl(id, hit) != 0xFFFF) {
            switch (hit.part) {
                case FieldPart::kControl: {
                    // Check boxes, radio groups and enumerations save at once,
                    // so that lock fields and hooks act; every other
                    // notification of a field control is the control's own.
                    const Maskenfeld& f = *hit.field;
                    const uint8_t type = f.field < storage::Dict().fieldCount ? Feld(f.field).type : 0;
                    const bool choice = type == 'B' || ((type == 'W' || type == 'Y') &&
                                                        (f.radioCount > 1 || Feld_GetPropNr(Feld(f.field)) < 511));
                    if (choice && (c.code == 0 || c.code == 1))
                        bridge::Save(*this);
                    return 1;
                }
                case FieldPart::kListButton:
                    // A date field's list button opens the date picker.
                    if (PickDateForField(*this, id))
                        return 1;
                    id = kCmdSelectionList;
                    listClick = true;
                    break;
                case FieldPart::kDataButton:
                    id = 40723;
                    break;
                case FieldPart::kNewButton:
                    id = 40724;
                    break;
                case FieldPart::kHistoryButton:
                    id = 40725;
                    break;
                case FieldPart::kNone:
                    break;
            }
        }
        if (hit.pos >= 0) {
            // The list of a key field leaves the current record first.
            if (listClick && hit.keyField && page == 0 && !m.searchState && !m.keyChanged && !LeaveRecordForList())
                return 1;
            pos = hit.pos;
        }
    }
    if (IsFieldCommand(id))
        return RunFieldCommand(id, pos, pos >= 0 ? 0 : c.param);
    const intptr_t answer = HandleCommand(id, c.param);
    if (answer != 0)
        return answer;
    m.OnDialogCommand(static_cast<uint32_t>(id), static_cast<uint32_t>(c.code), c.param, 0);
    return CMyDialog::OnCommand(ui::Command{id, 0, c.param});
}

// Leaves the prepared record before a key field's list: its data saved and
// stored with question, the record cleared for the next key. False when the
// record stays.
bool CMaskDialog::LeaveRecordForList()
{
    if (!bridge::Save(*this))
        return false;
    if (StoreWithQuestion(false) == StoreOutcome::kStays) {
        bridge::Load(*this);
        ShowCurrentTabPage();
        return false;
    }
    ClearForNewKey();
    return true;
}

intptr_t CMaskDialog::RunFieldCommand(int id, int pos, intptr_t window)
{
    CMaske& m = *mask;
    if (pos < 0) {
        // A key command: the field whose control or button sent it.
        FieldHit hit;
        if (window <= 0 || FindFieldByControl(static_cast<int>(window), hit) == 0xFFFF)
            return 1;
        pos = hit.pos;
        const Maskenfeld& f = *hit.field;
        const bool fromButton = hit.part == FieldPart::kDataButton || hit.part == FieldPart::kNewButton ||
                                hit.part == FieldPart::kHistoryButton;
        if (Locked(f)) {
            if (id == kCmdSelectionList || id == 40725 || (id >= 40719 && id <= 40724))
                return 1;
            if ((id == 40712 || (id >= 40726 && id <= 40728)) && fromButton)
                return 1;
        }
    }
    bridge::SetSuppressLookups(*this, 1);
    const int saved = bridge::Save(*this);
    bridge::SetSuppressLookups(*this, 0);
    if (!saved)
        return 1;
    Masks().currentField = pos + 1;
    if (id >= 40726 && id <= 40728) {
        const Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
        const uint16_t button = id == 40726 ? f.vlId : id == 40727 ? f.datenId : f.neuId;
        if (IsProcButton(button))
            CallProcedure(button - 40139, 0);
    } else if (id == 40723 || id == 40724) {
        DataButtonCommand(id, pos);
    } else if (id >= 40719 && id <= 40722) {
        StepCommand(id, pos);
    } else {
        RecordListCommand(id, pos);
    }
    Masks().currentField = 0;
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    return 1;
}

void CMaskDialog::MarkDisplayFields(int pos)
{
    CMaske& m = *mask;
    const Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
    const uint32_t parent = f.parentField != kNoParentField ? f.parentField : static_cast<uint32_t>(pos);
    for (uint32_t j = 0; j < m.fieldCount; ++j) {
        Maskenfeld& g = *m.Field(j);
        if (g.parentField == parent && g.naKind > 1)
            g.naRefresh = 1;
    }
}

void CMaskDialog::RecountRecords()
{
    CMaske& m = *mask;
    if (m.maskMode != 0)
        return;
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    m.recordCount = DB_CountSimple(DB_GiveCode2(kCC_FieldList, m.callChain));
}

void CMaskDialog::RecordListCommand(int id, int pos)
{
    CMaske& m = *mask;
    if (pos < 0 || static_cast<uint32_t>(pos) >= m.fieldCount)
        return;
    const Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
    if (IsProcButton(f.vlId)) {
        CallProcedure(f.vlId - 40139, 0);
        return;
    }
    const FeldDef* d = FieldDefOf(f);
    // Date fields take the date picker; nothing opens here for them.
    if (d && (d->type == 'D' || d->type == 'E') && !IsListButton(id))
        return;
    FieldHit hit;
    FindFieldByControl(f.controlId ? f.controlId : f.vlId, hit);
    const bool keyField = hit.pos == pos ? hit.keyField : (pos == 0 && IsMainKeyField(f));
    const uint16_t linked = LinkedTable(f);
    if (linked != base::kNoTable && !IsListButton(id) && (keyField || (id != 40712 && id != 40725)))
        LinkedRecordList(id, pos, linked, keyField);
    else
        MainRecordList(id, pos, keyField);
}

// The list of the table a field refers to: the chosen record's key goes into
// the field, and the records of the other tables of the page stay as they were.
void CMaskDialog::LinkedRecordList(int id, int pos, uint16_t linked, bool keyField)
{
    CMaske& m = *mask;
    const Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
    const uint64_t code = DB_GiveCode2(kCC_FieldList, m.callChain);
    if (f.options & kOptACTION)
        m.OnActionField(0);
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    SubTab_BackJoin(f.field, 0, false, code);
    MaskRecordSnapshot snapshot(&m, page, 0);
    int32_t result = kVLCancelled;
    DBI_Use(linked, m.Ctx(kCC_FieldList), 0);
    if (id == 40712 || id == 40725) {
        DB_RecentVL(result);
    } else {
        CByteSetObj procedure(&m.procedureByte, 1);
        const std::string title = DBI_StringBufferText(Feld(f.field).longLabel);
        DataVL list;
        DB_VLArgs args;
        args.selectMode = keyField && !m.keyChanged ? 2 : 1;
        args.title = title.c_str();
        if (!DB_VL(list, result, args))
            result = kVLCancelled;
    }
    snapshot.Restore(static_cast<uint8_t>(linked));
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    if (result == kVLChosen) {
        SubTab_BackJoin(f.field, 1, false, code);
        MarkDisplayFields(pos);
        RecountRecords();
        m.NotifyFieldChanged(pos);
    } else {
        RecountRecords();
    }
    bridge::Load(*this);
}

// The list of the mask's own table: the chosen record is prepared for editing.
void CMaskDialog::MainRecordList(int id, int pos, bool keyField)
{
    CMaske& m = *mask;
    if (keyField && m.maskMode == 0 && !m.searchState && !LeaveRecordForList())
        return;
    TabDef& t = Tab(m.mainTable);
    if (id == 40961 && t.procs3.listPermission && !t.procs3.listPermission())
        return;
    uint8_t listMode = 0;
    if (id == 40962) {
        if (auto p = reinterpret_cast<ListButtonMaskProc>(m.listButtonProcs[1]))
            p(&m);
    } else if (id >= kFirstListButton && id <= 40960) {
        if (auto p = reinterpret_cast<ListButtonProc>(m.listButtonProcs[0]))
            p(id - kFirstListButton);
        listMode = static_cast<uint8_t>(200 + id - kFirstListButton);
    }
    int32_t result = kVLCancelled;
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    if (id == 40725) {
        DB_RecentVL(result);
    } else {
        CByteSetObj procedure(&m.procedureByte, 1);
        const std::string title = DBI_StringBufferText(t.title);
        DataVL list;
        DB_VLArgs args;
        args.selectMode = 1;
        args.title = title.c_str();
        args.listVariant = listMode;
        if (!DB_VL(list, result, args))
            result = kVLCancelled;
        if (id >= kFirstListButton && id <= 40960 && result == 2)
            if (auto p = reinterpret_cast<ListButtonMaskProc>(m.listButtonProcs[1]))
                p(&m);
    }
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    m.recordCount = DB_CountSimple(DB_GiveCode2(kCC_FieldList, m.callChain));
    if (result == kVLChosen && m.DB_Edit(false) == 1) {
        EditStart();
        return;
    }
    const Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
    fieldToProcess = static_cast<int16_t>(f.parentField != kNoParentField ? f.parentField : pos);
}

void CMaskDialog::DataButtonCommand(int id, int pos)
{
    CMaske& m = *mask;
    const Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
    if (id == 40723 && IsProcButton(f.datenId)) {
        CByteSetObj locked(&Run().lockedField, Locked(f) ? 1 : 0);
        CallProcedure(f.datenId - 40139, 0);
        return;
    }
    const uint16_t linked = LinkedTable(f);
    if (linked == base::kNoTable)
        return;
    TabDef& lt = Tab(linked);
    const int32_t context = DBI_SatzKontext;
    if (!lt.procs2.edit || (lt.lookupAllowed && *lt.lookupAllowed == 0) ||
        (context != 0 && (context < 3 || context > 6)))
        return;
    const uint64_t code = DB_GiveCode2(kCC_FieldData, m.callChain);
    if (f.options & kOptACTION)
        m.OnActionField(0);
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    MaskRecordSnapshot snapshot(&m, page, 0);
    if (id == 40724) {
        DBI_Use(linked, m.Ctx(kCC_FieldData), 0);
        DB_Clear(true, false, code);
        DB_SetLfdNr(false, code);
        DBI_SatzKontext = 3;
    } else if (SubTab_BackJoin(f.field, 0, true, code)) {
        DBI_SatzKontext = 5;
    }
    {
        DB_UseObj use = DB_UseObj::DB_UseObj_Nr(linked, code);
        CByteSetObj procedure(&m.procedureByte, 1);
        CByteSetObj locked(&Run().lockedField, Locked(f) ? 1 : 0);
        lt.procs2.edit();
    }
    snapshot.Restore(static_cast<uint8_t>(linked));
    DBI_SatzKontext = context;
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    if (id == 40723 && !Locked(f)) {
        bool take = true;
        if (!SubTab_BackJoin(f.field, 2, false, code)) {
            // The linked record now has another key: the user decides.
            CStr200 key;
            {
                storage::ScopedKeyBuildContext keyContext(linked, 0);
                DB_SchluesselText(key, static_cast<const uint8_t*>(lt.recordBuffer), 0);
            }
            const std::string title = DBI_StringBufferText(lt.title);
            CByteSetObj busy(&m.busy, 1);
            take = AskYesNoNumber(1511, key.GetText(), title.c_str());
        }
        if (take)
            SubTab_BackJoin(f.field, 1, false, code);
    }
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    if (SubTab_BackJoin(f.field, 0, true, code)) {
        MarkDisplayFields(pos);
    } else {
        snapshot.Restore(255);
        DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
        SubTab_BackJoin(f.field, 0, true, code);
    }
    RecountRecords();
    m.NotifyFieldChanged(pos);
    bridge::Load(*this);
    DBI_SatzKontext = context;
}

void CMaskDialog::StepCommand(int id, int pos)
{
    CMaske& m = *mask;
    Maskenfeld& f = *m.Field(static_cast<uint32_t>(pos));
    const uint16_t linked = LinkedTable(f);
    if (linked != base::kNoTable) {
        const uint64_t code = DB_GiveCode2(kCC_FieldStep, m.callChain);
        // The steps go in the order the linked table is used in (its current
        // index); the read by the field's key goes through the main index.
        const uint8_t index = Tab(linked).file.currentIndex;
        DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
        const bool found = SubTab_BackJoin(f.field, 0, true, code);
        DBI_Use(linked, m.Ctx(kCC_FieldStep), index);
        if (id == 40722) {
            DB_Last(code);
        } else if (id == 40721) {
            DB_FirstByCode(code);
        } else if (id == 40719) {
            DB_Seek(code);
            DB_Next(code);
            if (DB_Status() != 0) {
                ui::Beep();
                DB_Last(code);
            }
        } else {
            if (found && DB_Seek(code) == 1)
                DB_Pred(code);
            else
                DB_Last(code);
            if (DB_Status() != 0) {
                ui::Beep();
                DB_FirstByCode(code);
            }
        }
        if (DB_Status() != 0 || DB_Get(0, 3, code) != 1)
            return;
        DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
        SubTab_BackJoin(f.field, 1, false, code);
        MarkDisplayFields(pos);
        m.NotifyFieldChanged(pos);
        bridge::Load(*this);
        fieldToProcess = static_cast<int16_t>(pos);
        return;
    }
    ui::Control* control = f.control;
    if (auto* combo = dynamic_cast<ui::ComboBox*>(control)) {
        const int count = combo->Count();
        const int at = combo->CurSel();
        int to = id == 40721 ? 0 : id == 40722 ? count - 1 : id == 40719 ? at + 1 : at - 1;
        if (count == 0 || to < 0 || to >= count || (id == 40719 && at >= count - 1) || (id == 40720 && at <= 0)) {
            if (id == 40719 || id == 40720 || count == 0) {
                ui::Beep();
                return;
            }
            to = std::clamp(to, 0, count - 1);
        }
        if (to == at)
            return;
        combo->SetCurSel(to);
        // The save pass maps the shown item back and stores it in the field's width.
        fieldToProcess = static_cast<int16_t>(pos);
        bridge::Save(*this);
        m.NotifyFieldChanged(pos);
        bridge::Load(*this);
        return;
    }
    if (auto* view = dynamic_cast<ui::ListView*>(control)) {
        const int count = view->ItemCount();
        const int at = view->SelectedItem();
        if (at < 0)
            return;
        const int to = id == 40721 ? 0 : id == 40722 ? count - 1 : id == 40719 ? at + 1 : at - 1;
        if (to < 0 || to >= count) {
            ui::Beep();
            return;
        }
        view->SelectItem(to);
    }
}
