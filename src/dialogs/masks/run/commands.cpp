// The commands of a running mask: the guard that keeps commands out while the
// mask is busy, OK and Cancel, the record commands, navigation, the framework
// commands, call procedures and list fields.
//
// The guard: a command runs only when the dialog finished its initialisation
// and neither the busy byte, the command byte, the procedure byte nor DB_Aktiv
// is set. Before the initialisation a procedure-button command is remembered
// (answer 0) and every other command answered 1. While busy every command is
// answered 1 and a plain one counted; the 501st in a row shows the report
// "TEST: Ein Speicherfehler ist aufgetreten, Code=" with the four markers. The
// markers stay as they are: clearing them would let a second command enter a
// save that is still running.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "dialogs/masks/run/dialogbridge.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/snapshot.h"
#include "storage/dictionary/catalogue.h"
#include "tables/check/check.h"
#include "tables/clear/clear.h"
#include "tables/globals/globals.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/special/special.h"
#include "tables/use/use.h"
#include "tables/use/useobjgroup.h"
#include "tables/write/write.h"
#include "ui/app/beep.h"
#include "ui/boxes/font_dialog.h"
#include "ui/controls/control.h"
#include "ui/controls/edits.h"
#include "ui/controls/pages.h"

using namespace dialogs;

namespace {

// Dropped plain commands are counted in the mask's nesting counter; when it passes this bound, on
// the 501st in a row, the report is shown and the counter starts again at 0.
constexpr int kMaxDropped = 500;

using tables::DbActive;

// The field controls' two cash-register shortcut switches, cleared while a
// procedure runs and given back afterwards.
class CashSwitchesOff {
public:
    // Both switches are set to 0 for as long as the object lives; the first is taken before the
    // second.
    CashSwitchesOff() : first_(&Masks().cashSwitch[0], 0), second_(&Masks().cashSwitch[1], 0) {}

private:
    CByteSetObj first_;
    CByteSetObj second_;
};

}  // namespace

// The rich-text commands on the mask's rich edit (control 129): 40909 the
// character format of the selection, chosen in the font dialog; 40910..40912
// the alignment of the selected paragraphs (left, centre, justified). The mask
// may refuse (0) or ask for the dialog to be loaded first (2). The data are
// saved afterwards, also when the font dialog was cancelled.
void CMaskDialog::FormatRichText(int id)
{
    CMaske& m = *mask;
    // 0 refuses any formatting, 2 asks for a load pass first so that the rich edit shows the
    // record before it is changed.
    const int allowed = m.CanFormatText();
    if (allowed == 0)
        return;
    if (allowed == 2)
        bridge::Load(*this);
    // When the dialog has no rich edit of id 129, nothing is formatted, but the save still runs.
    if (auto* rich = Item<ui::RichEdit>(kRichTextControl)) {
        if (id == 40909) {
            if (auto chosen = ui::ChooseCharFormat(rich->SelectionCharFormat(), this))
                rich->SetSelectionCharFormat(*chosen);
        } else {
            static constexpr ui::richtext::Align kAligns[] = {ui::richtext::Align::kLeft, ui::richtext::Align::kCenter,
                                                              ui::richtext::Align::kJustify};
            // The index is id - 40910: 40910 gives 0 (left), 40911 gives 1 (centre), 40912 gives 2
            // (justified); HandleCommand only calls with 40909..40912, and 40909 takes the other
            // branch.
            rich->SetParagraphAlign(kAligns[id - 40910]);
        }
    }
    bridge::Save(*this);
}

// Answers 0 for focus notices and leave questions, the handler's answer when the guard lets the
// command run, and 1 or 0 for commands kept out.
intptr_t CMaskDialog::OnCommand(const ui::Command& c)
{
    CMaske* m = mask;
    if (!m)
        return CMyDialog::OnCommand(c);
    // The focus notices of the field controls come first; the question before
    // the focus leaves a control is the field controls' (their leave commands
    // check the value): the focus may move.
    if (ControlFocusNotice(c) || c.code == ui::FN_MAYLEAVE)
        return 0;
    const bool initialised = bridge::Initialised(*this);
    // The command byte stays set while the handler runs, so a command sent from inside it finds
    // the byte and takes the busy path below instead of entering a second handler.
    if (initialised && !m->commandByte && !m->procedureByte && !m->busy && !DbActive()) {
        intptr_t answer;
        {
            CByteSetObj command(&m->commandByte, 1);
            answer = HandleFieldCommand(c);
        }
        // A command that ran resets the counter, so only dropped commands in an unbroken row add
        // up to the report.
        m->nesting = 0;
        return answer;
    }
    if (!initialised) {
        // Only a procedure-button command with code 0 is remembered for after the initialisation,
        // with its parameter; notifications and other commands are dropped.
        if (IsProcButton(c.id) && c.code == 0) {
            bridge::RememberDeferred(*this, c.id, c.param);
            return 0;
        }
        return 1;
    }
    // Notifications that arrive while busy are dropped without being counted.
    if (c.code != 0)
        return 1;
    ++m->nesting;
    m->nestingMax = std::max(m->nestingMax, m->nesting);
    if (m->nesting > kMaxDropped) {
        std::string text = "TEST: Ein Speicherfehler ist aufgetreten, Code=";
        for (bool marker : {m->commandByte != 0, m->procedureByte != 0, m->busy != 0, DbActive()})
            text += marker ? '1' : '0';
        m->nesting = 0;
        ShowInfoBox(text.c_str(), m->Ctx(kCC_CmdDropped), 0, 0);
    }
    return 1;
}

// Stored when SaveRecord answers 1; stays when the user cancelled the save; otherwise the user
// chooses: yes stays on the record, no releases it. okForm picks the plain question text instead
// of text 876.
CMaskDialog::StoreOutcome CMaskDialog::StoreWithQuestion(bool okForm)
{
    CMaske& m = *mask;
    uint8_t cancelled = 0;
    if (m.SaveRecord(true, &cancelled, 0) == 1)
        return StoreOutcome::kStored;
    if (cancelled)
        return StoreOutcome::kStays;
    const bool goOn = okForm ? AskYesNo("Bearbeitung fortsetzen") : AskYesNoNumber(876);
    if (goOn)
        return StoreOutcome::kStays;
    // Released: the lock goes and the mask knows it holds none.
    if (m.recordHeld)
        DB_ReleaseRec(DB_GiveCode2(kCC_CmdRelease, m.callChain));
    m.recordHeld = 0;
    m.searchState = 1;
    return StoreOutcome::kReleased;
}

// The order matters: the fields are notified and the edit state set before the load shows them;
// the linked-table lookups are off during that load only when no record is held.
void CMaskDialog::EditStart()
{
    CMaske& m = *mask;
    m.NotifyAllFields();
    bridge::SetEditState(*this, 2);
    if (!m.recordHeld)
        bridge::SetSuppressLookups(*this, 1);
    if (bridge::Load(*this))
        ShowCurrentTabPage();
    bridge::SetSuppressLookups(*this, 0);
    // The after-edit-start procedure runs only for a held record or the viewing edit kinds 16 and
    // 512, with the main table made current first.
    if (m.recordHeld || m.editKind == 16 || m.editKind == 512) {
        DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
        if (DB_PlainProc p = Tab(m.mainTable).procs3.afterEditStart)
            p();
    }
}

void CMaskDialog::ClearRecord()
{
    CMaske& m = *mask;
    // The main table is made current first so that DB_Clear works on it; the fields are marked so
    // that the load writes all of them.
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    DB_Clear(true, false, DB_GiveCode2(kCC_CmdClear, m.callChain));
    m.MarkFieldsForRefresh();
    bridge::Load(*this);
}

void CMaskDialog::ClearForNewKey()
{
    ClearRecord();
    // The search state is set after the load, so the cleared record is shown before the key fields
    // are opened.
    bridge::SetEditState(*this, 1);
    FocusFirstField();
}

void CMaskDialog::HonourCloseRequest()
{
    // Posted, not sent: the close runs after the current command has returned. kCloseNone posts
    // nothing.
    const uint8_t r = Run().closeRequest;
    if (r >= kCloseOkDialog)
        PostCommand(ui::IDOK);
    else if (r == kCloseCancelDialog || r == kCloseCancelMask)
        PostCommand(ui::IDCANCEL);
}

// OK in the search state and 40920..40923: the typed key is saved (a refused
// value stops, so that no record is prepared for a key the user did not
// give), the record prepared and the record context put back to rest.
bool CMaskDialog::SaveAndPrepareRecord()
{
    if (!bridge::Save(*this))
        return false;
    // When DB_Edit prepares no record the user stays on the key fields; the record context is
    // reset in both cases.
    if (mask->DB_Edit(false))
        EditStart();
    else
        FocusFirstField();
    ResetRecordContext();
    return true;
}

intptr_t CMaskDialog::OkCommand()
{
    CMaske& m = *mask;
    // Without a close request, OK comes from the default button: a procedure button as default
    // runs its procedure; any default other than IDOK (1) leaves the command unhandled (0).
    if (Run().closeRequest == kCloseNone) {
        const int def = DefaultId();
        if (IsProcButton(def))
            return HandleCommand(def, 0);
        if (def != 1)
            return 0;
    }
    // A request is honoured by this OK; a sub-page leaves it for its opener.
    if (page == 0 && tabPage == 0)
        Run().closeRequest = kCloseNone;
    // A sub-page or tab page answers 0 when its save went through and 1 when a value was refused.
    if (page != 0 || tabPage != 0)
        return bridge::Save(*this) ? 0 : 1;
    if (m.searchState) {
        SaveAndPrepareRecord();
        return 1;
    }
    // In a mask mode other than 0 OK saves and ends the page when the mask accepts; 0 closes the
    // dialog, 1 keeps it.
    if (m.maskMode != 0) {
        if (!bridge::Save(*this))
            return 1;
        if (m.CanEndSubPage(0, 0)) {
            m.OnClosed(0, 0);
            return 0;
        }
        return 1;
    }
    if (!bridge::Save(*this))
        return 1;
    // A stored or released record is followed by a cleared record for the next key; a record that
    // stays gets its tab page shown again.
    if (StoreWithQuestion(true) == StoreOutcome::kStays) {
        ShowCurrentTabPage();
        return 1;
    }
    ClearForNewKey();
    return 1;
}

intptr_t CMaskDialog::CancelCommand()
{
    CMaske& m = *mask;
    if (page == 0 && tabPage == 0)
        Run().closeRequest = kCloseNone;
    // A tab page passes Cancel on to the dialog of its page by posting and does nothing itself.
    if (tabPage != 0) {
        if (CMaskDialog* p = PageDialog(); p && p != this)
            p->PostCommand(ui::IDCANCEL);
        return 1;
    }
    // Only the main page with a record in edit is saved and stored with the question; mask mode 3
    // skips the store question.
    if (page == 0 && !m.searchState) {
        if (!bridge::Save(*this))
            return 1;
        if (m.maskMode != 3 && StoreWithQuestion(false) == StoreOutcome::kStays) {
            ShowCurrentTabPage();
            return 1;
        }
    }
    if (page != 0 && !bridge::Save(*this))
        return 1;
    // The result is reset before the close check; the answers that keep the dialog open set it
    // back to 1.
    if (page == 0 || bridge::OpenedByOk(*this))
        m.result = 0;
    // With data changed since the snapshot in a mask mode other than 0, declining the discard
    // question keeps the dialog open.
    if (m.maskMode != 0 && page == 0 && bridge::OpenedByOk(*this) && m.result == 0 && m.snapshot &&
        m.snapshot->HasChanged() && !AskYesNo("Alle Eingaben verwerfen")) {
        ShowCurrentTabPage();
        m.result = 1;
        return 1;
    }
    if (m.CanClose(page)) {
        m.OnClosed(page, 0);
        return 0;
    }
    ShowCurrentTabPage();
    m.result = 1;
    return 1;
}

intptr_t CMaskDialog::NavigationCommand(int id)
{
    CMaske& m = *mask;
    // Navigation works only on the main page in mask mode 0; elsewhere it is swallowed with answer
    // 1.
    if (page != 0 || m.maskMode != 0)
        return 1;
    // After 40104 stored a record, the next navigation asks question 877 instead: yes goes back to
    // the first field, no clears the record; neither moves.
    if (m.keyGiven) {
        if (AskYesNoNumber(877)) {
            FocusFirstField();
            return 1;
        }
        ClearRecord();
        m.keyGiven = 0;
        return 1;
    }
    if (m.searchState) {
        // In the search state the typed key is saved with the linked-table lookups off.
        bridge::SetSuppressLookups(*this, 1);
        const int saved = bridge::Save(*this);
        bridge::SetSuppressLookups(*this, 0);
        if (!saved)
            return 1;
    } else {
        if (!bridge::Save(*this))
            return 1;
        if (StoreWithQuestion(false) == StoreOutcome::kStays) {
            ShowCurrentTabPage();
            return 1;
        }
    }
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    // 40729 clears the record and asks DB_Edit with true.
    if (id == 40729) {
        DB_Clear(true, true, DB_GiveCode2(kCC_CmdClear, m.callChain));
        if (m.DB_Edit(true))
            EditStart();
        else
            FocusFirstField();
        ResetRecordContext();
        return 1;
    }
    {
        // The main table and its friends, read under one shared access.
        DB_UseObjGroup group(m.mainTable);
        group.PerformanceLock();
        const uint64_t code = DB_GiveCode2(kCC_CmdNavigate, m.callChain);
        // 40716 goes to the last record, 40715 to the first, 40710 to the next and any other id
        // (40711) to the previous one.
        if (id == 40716) {
            DB_Last(code);
        } else if (id == 40715) {
            DB_FirstByCode(code);
        } else if (id == 40710) {
            DB_Seek(code);
            DB_Next(code);
            // Past the end: the last record again, with a beep.
            if (DB_Status() != 0) {
                DB_Last(code);
                ui::Beep();
            }
        } else {
            // A current key that cannot be found leads to the last record; otherwise the previous
            // one. Example: on the first record the step back fails, so the first record is read
            // again and the beep sounds.
            if (DB_Seek(code) != 1 && DB_Status() != 0)
                DB_Last(code);
            else
                DB_Pred(code);
            if (DB_Status() != 0) {
                DB_FirstByCode(code);
                ui::Beep();
            }
        }
        // The record is read only when the positioning succeeded; the group is released before
        // DB_Edit runs.
        if (DB_Status() == 0)
            DB_Get(0, 3, code);
        group.Release();
    }
    // A record that DB_Edit cannot prepare leaves a cleared record in the search state.
    if (m.DB_Edit(false))
        EditStart();
    else
        ClearForNewKey();
    return 1;
}

intptr_t CMaskDialog::HandleCommand(int id, intptr_t param)
{
    CMaske& m = *mask;
    // True, with message 802 shown, in the search state; the record commands below then do
    // nothing.
    const auto inSearch = [&] {
        if (!m.searchState)
            return false;
        ShowErrorNumber(802, 0, m.Ctx(kCC_CmdSearchState));
        return true;
    };
    switch (id) {
        case ui::IDOK:
            return OkCommand();
        case ui::IDCANCEL:
            return CancelCommand();
        case 40102: {
            if (inSearch() || !bridge::Save(*this))
                return 1;
            uint8_t cancelled = 0;
            // The record is stored with the user staying on it; the answer of SaveRecord is not
            // checked, and the load and tab page follow either way.
            m.SaveRecord(false, &cancelled, 2);
            bridge::Load(*this);
            ShowCurrentTabPage();
            return 1;
        }
        case 40103: {
            if (inSearch() || !bridge::Save(*this))
                return 1;
            DB_BoolProc permission = Tab(m.mainTable).procs3.keyChangePermission;
            // The key fields open only once per record and only when the table has no permission
            // procedure or its procedure agrees; the focus goes to the first field in every case.
            if (!m.keyChanged && (!permission || permission())) {
                m.keyChanged = 1;
                m.NotifyAllFields();
                bridge::SetEditState(*this, 3);
                if (!Run().noKeyChangeMessage)
                    ShowInfoBox(GetLanguageText(1010), m.Ctx(kCC_CmdKeyChange), 0, 0);
            }
            FocusFirstField();
            return 1;
        }
        case 40104: {
            if (inSearch() || !bridge::Save(*this))
                return 1;
            uint8_t cancelled = 0;
            // Only a stored record is cleared; keyGiven makes the next navigation command ask
            // first.
            if (m.SaveRecord(true, &cancelled, 0) == 1) {
                DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
                DB_Clear(true, false, DB_GiveCode2(kCC_CmdClear, m.callChain));
                bridge::SetEditState(*this, 1);
                bridge::Load(*this);
                FocusFirstField();
                m.keyGiven = 1;
            }
            return 1;
        }
        case 40443:
            // 40443 runs the procedure of slot 303 when there is one; otherwise it deletes the
            // record like 40106.
            if (m.procs[303].procedure) {
                CByteSetObj proc(&m.procedureByte, 1);
                m.procs[303].procedure(0);
                return 1;
            }
            [[fallthrough]];
        case 40106: {
            // Deleting needs a held record outside the search state.
            if (m.searchState || !m.recordHeld) {
                ShowErrorNumber(802, 0, m.Ctx(kCC_CmdSearchState));
                return 1;
            }
            // The table layer asks before it deletes (with its dependency check).
            std::vector<uint8_t> record(m.RememberedRecord());
            DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
            // The delete runs on a copy of the remembered record, only after its flag check
            // answers 1; the count never goes below 0.
            if (DB_SatzFlagPruefenPuffer(record.data()) == 1 &&
                DB_SpecialDelete(record.data(), nullptr, DB_GiveCode2(kCC_CmdDelete, m.callChain), 0) == 1) {
                if (m.recordCount)
                    --m.recordCount;
                m.searchState = 1;
                m.keyChanged = 0;
                m.recordHeld = 0;
                DB_Clear(true, false, DB_GiveCode2(kCC_CmdClear, m.callChain));
                bridge::Load(*this);
                bridge::SetEditState(*this, 1);
                FocusFirstField();
            }
            return 1;
        }
        case 40710:
        case 40711:
        case 40715:
        case 40716:
        case 40729:
            return NavigationCommand(id);
        case 40920:
        case 40921:
        case 40922:
        case 40923:
            // The keys 40920..40923 only prepare a record on the main page in the search state;
            // elsewhere 0 leaves the command unhandled.
            if (page != 0 || !m.searchState)
                return 0;
            SaveAndPrepareRecord();
            return 1;
        case 40100:
            if (Run().applicationCommand)
                Run().applicationCommand(m.mainDialogId, param);
            return 1;
        case 40441: {
            {
                base::FrameworkLockGuard lock;
                // The pending-work counter is lowered under the framework lock and never below 0.
                if (Run().pendingWork > 0)
                    --Run().pendingWork;
            }
            MaskProc p = m.procs[40441 - kFirstProcButton].procedure;
            // Not while the memory manager is inside one of its calls (the
            // command may come from a wait loop of the manager).
            if (!DbActive() && base::TheMemManager().Busy() == 0 && p && !m.pendingWork) {
                // The mask's pendingWork byte keeps the procedure from running twice at once; a
                // refresh request the procedure leaves gives one load afterwards.
                CByteSetObj work(&m.pendingWork, 1);
                DB_UseObj use(DB_GiveCode2(kCC_CmdPendingWork, m.callChain));
                const CLevelSetObj level;
                SetCurrent(this);
                m.refreshRequest = 0;
                p(static_cast<int32_t>(m.procs[40441 - kFirstProcButton].value));
                if (m.refreshRequest) {
                    bridge::Load(*this);
                    m.refreshRequest = 0;
                }
            }
            return 1;
        }
        case 40470:
            if (m.busy || m.procedureByte || DbActive())
                return 1;
            // Posted by RunListSelection after a list field's command; answers the load's result.
            return bridge::Load(*this);
        case 40713:
        case 40714: {
            void (*callback)() = id == 40713 ? Run().callback40713 : Run().callback40714;
            // A callback is not entered again while one of the two is running.
            if (callback && !Run().callbacksBusy) {
                CByteSetObj busy(&Run().callbacksBusy, 1);
                DB_UseObj use(DB_GiveCode2(kCC_CmdCallback, m.callChain));
                const CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(2);
                callback();
            }
            return 1;
        }
        case 40909:
        case 40910:
        case 40911:
        case 40912:
            if (!inSearch())
                FormatRichText(id);
            return 1;
        case 40442:
            CallProcedure(303, param);
            return 1;
        default:
            break;
    }
    // The leave questions 40480..40489 answer the save pass: 0 keeps the focus in the field, and
    // while busy 1 lets it move.
    if (id >= 40480 && id <= 40489) {
        if (m.busy || m.procedureByte || DbActive())
            return 1;
        return bridge::Save(*this);
    }
    if (id >= 40107 && id <= 40139) {
        // Sub-page n is id - 40106: 40107 opens sub-page 1.
        OpenSubPage(id - 40106);
        return 1;
    }
    if (IsProcButton(id)) {
        // Procedure n is id - 40139: 40140 runs procedure 1 (slot 0).
        CallProcedure(id - 40139, param);
        return 1;
    }
    return 0;
}

void CMaskDialog::CallProcedure(int n, intptr_t, uint8_t timing)
{
    CMaske& m = *mask;
    const CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(2, timing);
    const CashSwitchesOff cash;
    // The record context is put back at the end, as the procedure may change it.
    const int32_t context = DBI_SatzKontext;
    SetCurrent(this);
    DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
    const auto end = [&] {
        HonourCloseRequest();
        DBI_SatzKontext = context;
    };
    if (m.searchState) {
        ShowErrorNumber(802, 0, m.Ctx(kCC_CmdSearchState));
        return end();
    }
    // A refused save stops at once, without the load and the close request.
    if (!bridge::Save(*this))
        return;
    SetCurrent(this);
    // An n outside 1..kProcSlots, or an empty slot, gives message 507 with the procedure number
    // and dialog id inserted.
    if (n < 1 || n > kProcSlots || !m.procs[n - 1].procedure) {
        const std::string insert = "ProcNr=" + std::to_string(n) + ", DialogID=" + std::to_string(TemplateId());
        ShowErrorNumber(507, 1, m.Ctx(kCC_CmdNoProcedure), insert.c_str());
        return end();
    }
    const MaskProcSlot& slot = m.procs[n - 1];
    CByteSetObj procedure(&m.procedureByte, 1);
    TabDef& t = Tab(m.mainTable);
    uint8_t* record = static_cast<uint8_t*>(t.recordBuffer);
    const uint32_t size = record ? t.file.recordSize1 : 0;
    const int32_t kind = slot.kind;
    // "Mask-Callproc": the main record around the procedure.
    std::vector<uint8_t> copy;
    // Kinds 0 and below, and mask modes 1 and 2, run the procedure directly; kind 2 keeps a copy
    // of the main record and puts it back afterwards.
    if (kind <= 0 || m.maskMode == 1 || m.maskMode == 2) {
        if (kind == 2)
            copy.assign(record, record + size);
        slot.procedure(static_cast<int32_t>(slot.value));
        DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
        if (!copy.empty())
            std::memcpy(record, copy.data(), size);
    } else {
        DBI_SatzKontext = context;
        uint8_t cancelled = 0;
        const bool viewing = m.editKind == 16 || m.editKind == 512;
        // The other kinds need the record stored first (kind 2 skips the store) and run only for a
        // held or viewed record, or for kind 2.
        const bool stored = kind == 2 || m.SaveRecord(true, &cancelled, 2) == 1;
        if (stored && (kind == 2 || m.recordHeld || viewing)) {
            copy.assign(record, record + size);
            const uint8_t wasHeld = m.recordHeld;
            // Kinds 1 and 3 release the lock so that the procedure can use the record, and read it
            // again afterwards, with a lock when it was held.
            if ((kind == 1 || kind == 3) && m.recordHeld)
                DB_ReleaseRec(DB_GiveCode2(kCC_CmdRelease, m.callChain));
            slot.procedure(static_cast<int32_t>(slot.value));
            DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
            if (kind == 1 || kind == 2)
                std::memcpy(record, copy.data(), size);
            if (kind == 1 || kind == 3) {
                const uint64_t code = DB_GiveCode2(kCC_CmdReread, m.callChain);
                // Kind 1 seeks with the restored copy's key, kind 3 with what the procedure left.
                // Example: kind 1 on a held record copies it, releases it, runs the procedure,
                // restores the copy, then seeks and reads it with a lock.
                const bool again = DB_Seek(code) == 1 && DB_Get(wasHeld, 3, code) == 1;
                if (!again) {
                    ShowErrorNumber(874, 0, m.Ctx(kCC_CmdReread));
                    m.recordHeld = 0;
                    // A record that cannot be read again is no longer held; on the main page in
                    // edit the mask falls back to a cleared record in the search state.
                    if (page == 0 && !m.searchState && m.maskMode == 0) {
                        m.searchState = 1;
                        ClearForNewKey();
                    }
                } else if (kind == 1 && !m.RememberedRecord().empty()) {
                    DB_SatzBereinigen(m.mainTable);
                    m.RememberRecord();
                }
            }
        } else if (!cancelled) {
            ShowErrorNumber(875, 0, m.Ctx(kCC_CmdNeedsStored));
        }
    }
    // Reached on every path that got past the save: the context is put back, the page is loaded,
    // and end honours a close request.
    DBI_SatzKontext = context;
    bridge::Load(*this);
    end();
}

void CMaskDialog::RunListProcedure(int listId)
{
    CMaske& m = *mask;
    // The command byte is not tested: the double click arrives as a command,
    // whose dispatch set it; a command that was running already is kept out by
    // the guard before this.
    if (m.procedureByte || m.busy || DbActive() || !bridge::Initialised(*this))
        return;
    const CashSwitchesOff cash;
    // Every field of this page bound to the list control with a list procedure and no read-only
    // option is handled in turn; in the search state each such field shows 802 instead.
    for (uint32_t i = 0; i < m.fieldCount; ++i) {
        const Maskenfeld& f = *m.Field(i);
        if (f.page != page || f.controlId != listId || f.listProc == 0 || (f.options & kOptReadOnly))
            continue;
        if (m.searchState) {
            ShowErrorNumber(802, 0, m.Ctx(kCC_CmdSearchState));
            continue;
        }
        // The save's answer is not checked; the procedure runs with whatever the save wrote.
        bridge::Save(*this);
        SetCurrent(this);
        {
            CByteSetObj procedure(&m.procedureByte, 1);
            // listProc n (1..kProcSlots) names slot n - 1; a larger number or an empty slot runs
            // nothing, but the load still follows.
            if (f.listProc <= kProcSlots && m.procs[f.listProc - 1].procedure)
                m.procs[f.listProc - 1].procedure(static_cast<int32_t>(m.procs[f.listProc - 1].value));
        }
        DBI_Use(m.mainTable, m.Ctx(kCC_CmdMainTable), 0);
        bridge::Load(*this);
        HonourCloseRequest();
    }
}

void CMaskDialog::RunListSelection(int listId, int row)
{
    CMaske& m = *mask;
    if (!bridge::Initialised(*this) || m.procedureByte || m.busy || DbActive())
        return;
    const CashSwitchesOff cash;
    // A refused save stops here and the mask's field command does not run.
    if (!bridge::Save(*this))
        return;
    SetCurrent(this);
    bool reload;
    {
        CByteSetObj procedure(&m.procedureByte, 1);
        reload = m.OnFieldCommand(page, listId, row);
    }
    // The reload is posted as 40470 so that it runs through the command guard after this returns,
    // and only when the mask is not busy then.
    if (reload)
        PostCommand(40470);
}
