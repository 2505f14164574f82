// Running a mask: DB_Maske_Start with its edit kinds and mask modes, DB_Edit,
// and the bindings of procedure buttons and sub-pages.
#include <cstring>
#include <string>

#include "base/callcode/guards.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "dialogs/masks/run/recent.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/snapshot.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "tables/check/check.h"
#include "tables/clear/clear.h"
#include "tables/globals/globals.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

using namespace dialogs;

void CMaske::DB_Proc(uint16_t controlId, MaskProc procedure, int32_t, const char* fieldRef, uint32_t value, int32_t,
                     int32_t flag)
{
    // Ids from kFirstProcButton up to 40443 map to slots counted from 0; any other id goes to slot
    // 89.
    const int slotNr = controlId >= kFirstProcButton && controlId <= 40443 ? controlId - kFirstProcButton : 89;
    MaskProcSlot& slot = procs[slotNr];
    slot.procedure = procedure;
    slot.kind = 0;
    slot.table = kNoMaskTable;
    slot.field = kNoMaskField;
    // An empty or unknown field reference leaves the slot with no table and no field.
    if (fieldRef && *fieldRef) {
        uint16_t table = kNoMaskTable;
        uint32_t field = kNoMaskField;
        if (DB_SucheFeld(fieldRef, table, field, Ctx(kCC_ProcField))) {
            slot.table = table;
            slot.field = field;
        }
    }
    slot.value = value;
    slot.flag = flag ? 1 : 0;
    slot.hide = 0;
    slot.state = 0;
    // Bitmaps, icons and permission are cleared, so a redefined button keeps nothing from its
    // earlier definition.
    slot.normalBitmap = slot.lockedBitmap = slot.normalIcon = slot.lockedIcon = nullptr;
    slot.permission = nullptr;
}

void CMaske::DB_DatenProc(uint16_t controlId, MaskProc procedure, int32_t kind, int32_t flag)
{
    // Example: kind 3 with flag set gives value 2*3+1 = 7, while the procedure's kind argument is
    // 6.
    const uint32_t value = static_cast<uint32_t>(2 * kind + (flag ? 1 : 0));
    DB_Proc(controlId, procedure, 2 * kind, "", value, 0, 0);
    const int slotNr = controlId >= kFirstProcButton && controlId <= 40443 ? controlId - kFirstProcButton : 89;
    uint8_t permitted = 0;
    // The slot's flag is overwritten: a set flag gives 0; otherwise the application's permission
    // callback decides, and without a callback it is 0.
    if (!flag && Masks().dataProcPermission)
        permitted = Masks().dataProcPermission() ? 1 : 0;
    procs[slotNr].flag = permitted;
}

void CMaske::DB_ZusatzDaten(uint16_t templateId, const char* caption, const char* flagFieldRef, int32_t, int32_t)
{
    // Sub-pages are numbered by pageCount, so page 0 must already exist, and at most kMaxSubPages
    // sub-pages can be defined.
    const int k = pageCount;
    if (k < 1 || k > kMaxSubPages) {
        ShowErrorBox("DB_ZusatzDaten() - zu viele Seiten", Ctx(kCC_ZusatzTooMany), 0, 0);
        return;
    }
    MaskPageRecord& p = pages[k];
    // A leading '*' detaches the page from any table; an empty reference sets flagField to 0xFFFF;
    // an unknown field leaves the page's table and flag field as they were.
    if (flagFieldRef && flagFieldRef[0] == '*') {
        p.table = kNoMaskTable;
    } else if (flagFieldRef && *flagFieldRef) {
        uint16_t table = kNoMaskTable;
        uint32_t field = 0xFFFF;
        if (DB_SucheFeld(flagFieldRef, table, field, Ctx(kCC_ZusatzField))) {
            p.table = table;
            p.flagField = field;
        }
    } else {
        p.flagField = 0xFFFF;
    }
    if (p.dialog) {
        // Defined again: the page gets a new dialog; the old one is released
        // here, never left behind or shared.
        const std::string text = "DB_ZusatzDaten() - Unterseite doppelt belegt: " + std::to_string(k);
        ShowErrorBox(text.c_str(), Ctx(kCC_ZusatzTwice), 0, 0);
        // The current dialog pointer is cleared first if it still names the dialog about to be
        // destroyed.
        if (Masks().currentMaskDialog == p.dialog.get())
            CMaskDialog::SetCurrent(nullptr);
        p.dialog.reset();
    }
    p.kind = 0;
    p.state = 0;
    p.hide = 0;
    p.dialog = std::make_unique<CMaskDialog>(templateId, this, static_cast<uint8_t>(k), 0);
    if (caption && *caption)
        p.dialog->SetCaption(caption);
    currentDefPage = static_cast<uint8_t>(k);
    // Later definitions go to the next page, and tab-page numbering starts again for this one.
    pageCount = static_cast<uint8_t>(k + 1);
    currentDefTabPage = 0;
}

int CMaske::DB_Maske_Start(int32_t kind, const char* caption, uint8_t mode, int32_t)
{
    // The wait cursor is paused only during setup and is released before the dialog runs.
    std::unique_ptr<WaitCursorPause> pause = std::make_unique<WaitCursorPause>();
    // Every registered list is flagged, with null entries skipped.
    for (uint8_t* rows : registeredLists)
        if (rows)
            *rows = 1;

    MaskGlobals& g = Masks();
    if (kind == 4 && mode == 0 && storage::IsDefinedTable(mainTable)) {
        const uint8_t* permission = Tab(mainTable).rights;
        // In mode 0, kind 4 on a table whose rights byte is 0 or 2 becomes kind 16, which reads
        // without a lock and never stores.
        if (permission && (*permission == 0 || *permission == 2))
            kind = 16;
    }
    // A mask started inside a run of kind 16 or 512 is forced to kind 16 as well.
    if (g.runningMask && (g.runningEditKind == 16 || g.runningEditKind == 512))
        kind = 16;

    // The globals of an enclosing run, put back at the end.
    CMaskDialog* const savedDialog = g.currentMaskDialog;
    const uint8_t savedPage = g.currentPage;
    CMaske* const savedMask = g.runningMask;
    const int32_t savedKind = g.runningEditKind;
    const int32_t savedField = Run().currentField;
    const uint8_t savedLocked = Run().lockedField;
    g.runningEditKind = kind;
    const auto restore = [&] {
        CMaskDialog::SetCurrent(savedDialog);
        g.currentPage = savedPage;
        g.runningMask = savedMask;
        g.runningEditKind = savedKind;
        Run().currentField = savedField;
        Run().lockedField = savedLocked;
    };

    DB_UseObj use = DB_UseObj::DB_UseObj_Nr(mainTable, DB_GiveCode2(kCC_RunUseObj, callChain));
    DB_UseObj* const outerUse = runUse_;
    // runUse_ points at this stack object only for the run; DB_Edit reactivates it after a
    // not-found procedure, and the outer pointer is put back before each return.
    runUse_ = &use;
    ResolveLockFields();
    pause.reset();
    editKind = kind;

    CMaskDialog* main = pages[0].dialog.get();
    if (!main) {
        // Without a main dialog, the globals are put back and the run answers 0.
        runUse_ = outerUse;
        restore();
        return 0;
    }
    std::unique_ptr<MaskRecordSnapshot> snap;
    if (mode != 0) {
        maskMode = mode;
        searchState = 0;
        if (mode == 2)
            snap = std::make_unique<MaskRecordSnapshot>(this, -1, 1);
    } else {
        maskMode = 0;
        DBI_Use(mainTable, Ctx(kCC_RunMainTable), 0);
        // Mode 0 counts the main table's records before the dialog opens.
        recordCount = DB_CountSimple(DB_GiveCode2(kCC_RunCount, callChain));
    }
    // An enclosing run's snapshot is set aside here and reinstated at the end.
    MaskRecordSnapshot* const outerSnap = snapshot.release();
    snapshot = std::move(snap);

    result = 1;
    if (caption && *caption)
        main->SetCaption(caption);

    g.runningMask = this;
    if (main->DoModal() < 0)
        result = 0;  // the dialog could not run
    g.runningMask = savedMask;

    // Only the controls of the main page and the tab pages are destroyed; the dialogs themselves
    // remain for the next run.
    main->DestroyControls();
    for (MaskTabPageRecord& t : tabPages)
        if (t.dialog)
            t.dialog->DestroyControls();
    restore();
    Run().subPageRunning = 0;
    DBI_SatzKontext = 0;

    if (snapshot) {
        // A run ending with result 0 restores the snapshot before it is dropped.
        if (result == 0)
            snapshot->Restore(255);
        snapshot.reset();
    }
    snapshot.reset(outerSnap);
    runUse_ = outerUse;
    return result;
}

void CMaske::TakeSeekNumber(uint16_t code)
{
    seekNumber = static_cast<uint32_t>(DB_GetLastSeekNr(DB_GiveCode2(code, callChain)));
}

void CMaske::RememberRecord()
{
    if (!storage::IsDefinedTable(mainTable))
        return;
    const TabDef& t = Tab(mainTable);
    // Nothing is remembered while remembered_ is empty; otherwise it is zeroed, filled with the
    // smaller of its size and the record size, and then passed to the table's recordCopy
    // procedure, if it has one.
    if (t.recordBuffer && !remembered_.empty()) {
        std::memset(remembered_.data(), 0, remembered_.size());
        std::memcpy(remembered_.data(), t.recordBuffer, std::min<size_t>(remembered_.size(), t.file.recordSize1));
        if (t.procs3.recordCopy)
            t.procs3.recordCopy(remembered_.data());
    }
}

namespace {

// The key text that the user typed: the first n bytes of the record up to a zero.
std::string KeyText(const uint8_t* record, uint32_t n)
{
    // Example: with n 10 and record bytes '4','2',0 the text is 42; without a zero, all n bytes
    // are taken.
    const void* zero = std::memchr(record, 0, n);
    return std::string(reinterpret_cast<const char*>(record),
                       zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - record) : n);
}

bool DigitsWithNonZero(const std::string& s)
{
    bool nonZero = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        nonZero = nonZero || c != '0';
    }
    // Examples: 007 gives true; 000, 12a and an empty string give false.
    return !s.empty() && nonZero;
}

}  // namespace

int CMaske::DB_Edit(bool doNotAsk)
{
    const CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(2);
    // Only mask mode 0 edits; in any other mode the call answers 1 without doing anything.
    if (maskMode != 0)
        return 1;
    MaskGlobals& g = Masks();
    DBI_Use(mainTable, Ctx(kCC_EditMainTable), 0);
    seekNumber = 0;
    // The record starts out as not held, and each branch below decides whether it becomes held.
    recordHeld = 0;
    if (!DB_SatzPruefung(mainTable, 1, DB_GiveCode2(kCC_EditCheck, callChain), true, nullptr, nullptr, false))
        return 0;
    searchState = 0;
    keyChanged = 0;
    // A view-only kind 512 left by an earlier edit goes back to kind 4 for this one.
    if (editKind == 512) {
        editKind = 4;
        g.runningEditKind = 4;
    }
    TabDef& t = Tab(mainTable);
    uint8_t* record = static_cast<uint8_t*>(t.recordBuffer);
    bool editStartDue = false;
    const auto fail = [&] {
        searchState = 1;
        return 0;
    };

    bool byKey = false;  // step 6: edit by key
    // Kind 1, and kind 4 with a given key, create: a key that is not found starts a fresh record,
    // while an existing key is an error for kind 1 and a question for kind 4.
    if (editKind == 1 || (editKind == 4 && keyGiven)) {
        if (DB_Seek(DB_GiveCode2(kCC_EditSeekNew, callChain)) != 1) {
            DB_Clear(false, false, DB_GiveCode2(kCC_EditClearNew, callChain));
            keyGiven = 0;
            MarkFieldsForRefresh();
        } else if (editKind == 1 || !keyGiven) {
            keyGiven = 0;
            ShowErrorNumber(881, 0, Ctx(kCC_EditExists));
            return fail();
        } else if (AskYesNoNumber(880)) {
            return fail();
        } else {
            keyGiven = 0;
            byKey = true;
        }
    } else if (editKind == 4) {
        byKey = true;
    } else if (editKind == 2 || editKind == 8 || editKind == 16) {
        // Kind 16 reads without a lock and is never held; kinds 2 and 8 read with a lock and hold
        // the record.
        const uint8_t lock = editKind == 16 ? 0 : 1;
        if (DB_Read(lock, 0, DB_GiveCode2(kCC_EditRead, callChain)) != 1) {
            ShowErrorNumber(882, 0, Ctx(kCC_EditReadFailed));
            return fail();
        }
        TakeSeekNumber(kCC_EditSeekNr);
        MarkFieldsForRefresh();
        recordHeld = editKind != 16 ? 1 : 0;
    } else {
        ShowErrorBox("DB_Edit - Falsche Edit-Art!", Ctx(kCC_EditWrongKind), 0, 0);
        return fail();
    }

    if (byKey) {
        bool found = DB_Seek(DB_GiveCode2(kCC_EditSeekKey, callChain)) == 1;
        // A typed key made only of digits, with at least one nonzero digit, is padded with leading
        // zeros one at a time up to n bytes. Example: keyFillLength 5 and typed 42 try 042, 0042
        // and 00042; if none is found, the buffer is put back to 42.
        if (!found && keyFillLength && record) {
            const uint32_t n = std::min<uint32_t>(keyFillLength, t.file.recordSize1);
            const std::string typed = KeyText(record, n);
            if (DigitsWithNonZero(typed)) {
                std::string key = typed;
                while (!found && key.size() < n) {
                    key.insert(key.begin(), '0');
                    std::memset(record, 0, n);
                    std::memcpy(record, key.data(), key.size());
                    found = DB_Seek(DB_GiveCode2(kCC_EditKeyFill, callChain)) == 1;
                }
                if (!found) {
                    std::memset(record, 0, n);
                    std::memcpy(record, typed.data(), typed.size());
                }
            }
        }
        if (!found && t.procs3.notFound) {
            // The not-found procedure may change DBI_SatzKontext, so the context is put back and
            // the run's use object is activated again after the call.
            const int32_t context = DBI_SatzKontext;
            const bool again = t.procs3.notFound();
            DBI_SatzKontext = context;
            if (again)
                found = DB_Seek(DB_GiveCode2(kCC_EditSeekAgain, callChain)) == 1;
            if (runUse_)
                runUse_->Activate();
        }
        if (found) {
            // A get answer of 2 offers an unlocked read as view-only kind 512; any other answer
            // fails.
            const int r = DB_Get(1, 3, DB_GiveCode2(kCC_EditGet, callChain));
            if (r == 1) {
                TakeSeekNumber(kCC_EditSeekNrHeld);
                MarkFieldsForRefresh();
                recordHeld = 1;
            } else if (r == 2 && AskYesNo("Datensatz ansehen (keine Änderungen möglich!)")) {
                DB_Get(0, 3, DB_GiveCode2(kCC_EditViewGet, callChain));
                editKind = 512;
                g.runningEditKind = 512;
                TakeSeekNumber(kCC_EditSeekNrView);
                MarkFieldsForRefresh();
                recordHeld = 0;
            } else {
                return fail();
            }
        } else {
            // Contexts 2 and 5, or doNotAsk, skip question 883; context 4 keeps the buffer as it
            // is instead of clearing it.
            if (DBI_SatzKontext != 2 && DBI_SatzKontext != 5 && !doNotAsk && !AskYesNoNumber(883))
                return fail();
            if (DBI_SatzKontext != 4)
                DB_Clear(false, false, DB_GiveCode2(kCC_EditClearByKey, callChain));
            MarkFieldsForRefresh();
            recordHeld = 0;
            // A new record by key triggers OnEditStart, but only once the record has been prepared
            // below.
            editStartDue = true;
        }
    }

    // Step 7: the prepared record.
    DB_SatzBereinigen(mainTable);
    RememberRecord();
    // Unlike DB_Maske_Start, this loop stops at the first null list entry.
    for (uint8_t* rows : registeredLists) {
        if (!rows)
            break;
        *rows = 1;
    }
    // Held records and the view kinds 16 and 512 go on the recent list; a new record does not.
    if (recordHeld || editKind == 16 || editKind == 512)
        dialogs::AddToRecentList(mainTable);
    if (editStartDue)
        OnEditStart();
    return 1;
}
