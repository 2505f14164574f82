/*
 * Sets up and releases a mask's definition. DB_Maske_Init resets the mask, checks the table, sizes
 * the fields, creates the first page's dialog and copies the table's current record into the
 * remembered record; FreeDefinition undoes this and clears the global pointers to the mask. Lock
 * entries share one vector, and each field owns a contiguous run of them given by firstLock and
 * lockCount. AddLockField keeps that run contiguous, and ResolveLockFields later turns
 * field-number targets into field indices, so it belongs after the entries are added.
 */
#include "dialogs/masks/definition/maske.h"

#include <algorithm>
#include <cstring>

#include "base/messages/message.h"
#include "dialogs/masks/callcodes_masks.h"
#include "dialogs/masks/dialog/fieldcontrols.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/snapshot.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "tables/use/use.h"

using namespace dialogs;

CMaske::CMaske()
{
    // Starts as the identity map, so every value 0..255 maps to itself.
    for (int v = 0; v < 256; ++v)
        valueMap[v] = static_cast<uint8_t>(v);
}

CMaske::~CMaske()
{
    // Frees only a mask that was defined; an unused or failed one has nothing to release.
    if (defined_)
        FreeDefinition();
}

void DeleteMaske(CMaske* mask) { delete mask; }

int CMaske::DB_Maske_Init(uint32_t codeLow, uint32_t codeHigh, uint16_t table, uint16_t dialogId,
                          uint16_t fieldCountWanted)
{
    // Calling Init again on a defined mask first drops the old definition.
    if (defined_)
        FreeDefinition();
    callChain = DB_GiveCode2(codeLow, DB_GiveCode(codeHigh));
    fieldCount = 0;
    currentDefPage = 0;
    currentDefTabPage = 0;
    statusControl.reset();
    keyChanged = 0;
    recordHeld = 0;
    for (int i = 0; i < kRegisteredLists; ++i) {
        registeredLists[i] = nullptr;
        registeredListIds[i] = 0;
    }
    mainTable = table;
    // A number of 255 or more, or one that names no table, would size the
    // remembered record from a table entry that does not exist.
    if (table >= 255 || !storage::IsDefinedTable(table)) {
        // Returns 0 before the fields, pages and remembered record are set up, so defined_ is not
        // set here.
        ShowErrorBox("DB_Maske_Init() - Falsche Tabelle", Ctx(kCC_MaskWrongTable), 0, 0);
        return 0;
    }
    fields_.assign(fieldCountWanted, Maskenfeld{});
    fieldCapacity = fieldCountWanted;
    for (MaskPageRecord& p : pages)
        p = MaskPageRecord{};
    for (MaskTabPageRecord& t : tabPages)
        t = MaskTabPageRecord{};
    pages[0].dialog = std::make_unique<CMaskDialog>(dialogId, this, 0, 0);
    pageCount = 1;
    currentDefPage = 0;
    mainDialogId = dialogId;
    for (MaskProcSlot& slot : procs)
        slot = MaskProcSlot{};

    // The remembered record: the second record size when it is set.
    TabDef& t = Tab(table);
    // A record size 2 of 0 falls back to size 1.
    const uint32_t size = t.file.recordSize2 ? t.file.recordSize2 : t.file.recordSize1;
    remembered_.assign(size, 0);
    DBI_Use(table, Ctx(kCC_MaskMainTable), 0);
    // Without a record buffer, or with size 0, the remembered record stays all zero bytes.
    if (t.recordBuffer && size) {
        std::memcpy(remembered_.data(), t.recordBuffer, size);
        // The table may adjust what it remembers (its record-copy procedure).
        if (t.procs3.recordCopy)
            t.procs3.recordCopy(remembered_.data());
    }

    lowestId = 0xFFFF;
    highestId = 0;
    searchState = 1;
    maskMode = 0;
    keyChanged = 0;
    keyGiven = 0;
    recordHeld = 0;
    currentTab = 0;
    locks_.clear();
    defined_ = true;
    return 1;
}

int CMaske::DB_Maske_InitByName(uint32_t codeLow, uint32_t codeHigh, const char* table, uint16_t dialogId,
                                uint16_t fieldCountWanted)
{
    return DB_Maske_Init(codeLow, codeHigh, DB_SucheTabelle(table), dialogId, fieldCountWanted);
}

// Only a developer sees that lock entries were dropped.
void CMaske::ReportLockTableFull()
{
    if (dialogs::Masks().developerUser == 0)
        return;
    ShowInfoBox("DEBUG (ZOK): Zu viele Sperrfelder!", Ctx(kCC_MaskLockTableFull), 0, 0);
}

void CMaske::AddLockField(uint16_t fieldPos, uint32_t target, uint8_t compareMode, bool list, uint16_t first,
                          uint16_t second, bool resolved, bool hide, uint8_t separatorKind, bool fieldTarget)
{
    Maskenfeld* f = Field(fieldPos);
    if (!f)
        return;
    // When the table is full, the entry is dropped before the field's run is touched.
    if (locks_.size() >= static_cast<size_t>(kMaxLockEntries)) {
        ReportLockTableFull();
        return;
    }
    const uint16_t count = f->lockCount;
    // A field's first entry starts its run at the current end.
    if (count == 0) {
        f->firstLock = static_cast<uint16_t>(locks_.size());
    } else if (f->firstLock + count != locks_.size()) {
        // Others follow the field's entries: move them to the end and the
        // entries behind them up.
        const uint16_t from = f->firstLock;
        // Example: locks [A0 A1 B0 C0] with A at 0 and count 2 become [B0 C0 A0 A1]. B's firstLock
        // goes from 2 to 0, C's from 3 to 1, and A's becomes 4 - 2 = 2, so the new entry appended
        // at index 4 extends A's run.
        std::rotate(locks_.begin() + from, locks_.begin() + from + count, locks_.end());
        for (uint32_t i = 0; i < fieldCount; ++i) {
            Maskenfeld& g = fields_[i];
            if (&g != f && g.lockCount && g.firstLock > from)
                g.firstLock = static_cast<uint16_t>(g.firstLock - count);
        }
        f->firstLock = static_cast<uint16_t>(locks_.size() - count);
    }
    MaskLockEntry e;
    e.target = target;
    e.first = first;
    e.second = second;
    e.resolved = resolved ? 1 : 0;
    e.compareMode = compareMode;
    // Separator kind 1 sets the semicolon bit, 2 the colon bit, and any other value neither.
    e.flags = static_cast<uint8_t>((hide ? kLockHide : 0) | (separatorKind == 1 ? kLockSemicolon : 0) |
                                   (separatorKind == 2 ? kLockColon : 0) | (list ? kLockList : 0) |
                                   (fieldTarget ? kLockFieldTarget : 0));
    locks_.push_back(e);
    f->lockCount = static_cast<uint16_t>(count + 1);
}

namespace {

// A semicolon entry fits only a field without kOptRTF, a colon entry only one with it, and any
// other entry fits every field.
bool FitsSeparator(const MaskLockEntry& e, const Maskenfeld& f)
{
    if (e.flags & kLockSemicolon)
        return !(f.options & kOptRTF);
    if (e.flags & kLockColon)
        return (f.options & kOptRTF) != 0;
    return true;
}

}  // namespace

void CMaske::ResolveLockFields()
{
    for (uint32_t owner = 0; owner < fieldCount; ++owner) {
        const Maskenfeld& o = fields_[owner];
        for (uint32_t k = 0; k < o.lockCount; ++k) {
            MaskLockEntry& e = locks_[o.firstLock + k];
            // Entries already resolved, or not aimed at a field, keep their target.
            if (e.resolved || !(e.flags & kLockFieldTarget))
                continue;
            for (uint32_t i = 0; i < fieldCount; ++i) {
                const Maskenfeld& f = fields_[i];
                // The first field on the owner's page with that field number and a fitting
                // separator wins, and the target becomes its index. An entry with no match stays
                // unresolved.
                if (f.field == e.target && f.page == o.page && FitsSeparator(e, f)) {
                    e.target = i;
                    e.resolved = 1;
                    break;
                }
            }
        }
    }
}

void CMaske::MarkFieldsForRefresh()
{
    for (uint32_t i = 0; i < fieldCount; ++i) {
        Maskenfeld& f = fields_[i];
        const FeldDef& d = Feld(f.field);
        // Fields whose definition names a linked table below kNoTable get reloadLinked.
        f.reloadLinked = d.linkedTable < base::kNoTable ? 1 : 0;
        f.naRefresh = f.naKind > 1 ? 1 : 0;
    }
}

void CMaske::FreeDefinition()
{
    // Tab-page dialogs go first, then sub-pages from kMaxSubPages down to 1, and page 0's dialog
    // only after them.
    for (int i = kTabPages; i-- > 0;)
        tabPages[i].dialog.reset();
    for (int i = kMaxSubPages; i > 0; --i)
        pages[i].dialog.reset();
    statusControl.reset();
    remembered_.clear();
    remembered_.shrink_to_fit();
    pages[0].dialog.reset();
    fields_.clear();
    fields_.shrink_to_fit();
    locks_.clear();
    fieldCount = 0;
    fieldCapacity = 0;
    snapshot.reset();
    defined_ = false;
    MaskGlobals& g = Masks();
    // The globals are cleared only when they point at this mask, so they do not keep a freed
    // definition.
    if (g.currentMaskDialog && g.currentMaskDialog->mask == this)
        g.currentMaskDialog = nullptr;
    if (g.runningMask == this)
        g.runningMask = nullptr;
}
