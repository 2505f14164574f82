/*
 * DB_VL sets up a record list from the caller's arguments and the table's definition: its
 * selection procedures, range field, key buttons (chosen by the options and the table's rights),
 * sort order, columns and title. It counts the rows inside one data access and handles an empty
 * count by filtering again, falling back to every record, offering a new record or returning
 * without showing the list. It then runs the list and, when a row is chosen, reads that record
 * into the table's record buffer; otherwise it puts back the buffer it saved at the start.
 * DB_RecentVL drops recent places whose record can no longer be read, then shows the rest through
 * DB_VL as a key list.
 */
#include "dialogs/lists/dbvl.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/subst.h"
#include "dialogs/lists/callcodes_lists.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "storage/dictionary/tabdef.h"
#include "storage/dictionary/tablecheck.h"
#include "tables/clear/clear.h"
#include "tables/definition/listsettings.h"
#include "tables/globals/globals.h"
#include "tables/recent/recent.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

using namespace dialogs;

namespace {

constexpr int kDbvlDisplayQuiet = 3;  // a read that shows no box of its own

// The text of a language text with %1 replaced.
std::string Text1(int n, const char* insert)
{
    CStr1000 s;
    s.Assign(GetLanguageText(n));
    s.SubstArgs(insert);
    return s.GetText();
}

// The list title is used when it is set and not empty, else the table title; when neither text
// exists the answer is the empty string.
const char* TableTitle(const TabDef& t)
{
    const char* s = t.listTitle ? DBI_StringBufferText(t.listTitle) : nullptr;
    if (!s || !*s)
        s = DBI_StringBufferText(t.title);
    return s ? s : "";
}

// Restores the edit mode at the end of DB_VL.
class EditModeGuard {
public:
    // The mode is captured here, so every return after this point puts the caller's mode back,
    // even though DB_VL switches it through the leave, filter, running and new-record modes.
    EditModeGuard() : saved_(DBI_ListenAktion) {}
    ~EditModeGuard() { DBI_ListenAktion = saved_; }

private:
    int32_t saved_;
};

// A null rights pointer allows everything. New needs rights 1 or 3 and above, delete needs 1 or 5:
// rights 3 or 4 give Insert but no delete keys, and 0 or 2 give neither.
bool RightsAllowNew(const uint8_t* rights) { return !rights || *rights == 1 || *rights >= 3; }
bool RightsAllowDelete(const uint8_t* rights) { return !rights || *rights == 1 || *rights == 5; }

}  // namespace

bool DB_VL(DataVL& list, int32_t& result, const DB_VLArgs& a)
{
    result = kDBVLStart;
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    if (!DB_PruefeTabelle(120, 0, kCC_DBVLUse))
        return false;
    const int32_t mode = DBI_ListenAktion;
    // In show mode, edit modes 1, 2, 6 and 7 or more refuse the list; modes 0, 3, 4, 5 and
    // negative ones pass.
    if (a.selectMode == 0 && (mode == 1 || mode == 2 || mode == 6 || mode >= 7)) {
        ShowInfoText(GetLanguageText(1024));
        return false;
    }
    TabDef& t = Tab(table);
    if (!t.recordBuffer)
        return false;
    EditModeGuard modeGuard;
    DBI_ListenAktion = kListeZurueck;
    auto* buffer = static_cast<uint8_t*>(t.recordBuffer);
    // Snapshot of the caller's record, copied back after the count and whenever the list ends
    // without a choice.
    const std::vector<uint8_t> saved(buffer, buffer + t.file.recordSize1);

    if (t.procs2.beforeList)
        t.procs2.beforeList();
    list.selectProc = a.countProc;
    list.selectBegin = a.countBegin;
    list.selectEnd = a.countEnd;
    list.filterKind = a.listVariant;
    list.filterSecond = a.secondListFlag;
    // Without a caller's count procedure, variants below 2 or from 200 take the table's own
    // selection. Only variants below 2 are forced to filter kind 1, so variant 200 keeps its
    // value.
    if (!a.countProc && (a.listVariant < 2 || a.listVariant >= 200)) {
        // The table's own selection (which its filter procedure usually sets up).
        tables::ListSelection own = tables::DB_ListSelection(table);
        list.selectProc = std::move(own.select);
        list.selectBegin = std::move(own.begin);
        list.selectEnd = std::move(own.end);
        if (a.listVariant < 2)
            list.filterKind = 1;
    }
    if (a.searchField && a.searchField[0]) {
        list.rangeFieldText = a.searchField;
        list.rangeEqual = a.rangeEqual;
        list.rangeValue = a.rangeValue;
        uint16_t fieldTable = 0;
        uint32_t field = 0;
        // The range field is set only when the text resolves; otherwise rangeFieldText is still
        // set, and the `ranged` test below still sees it.
        if (DB_SucheFeld(a.searchField, fieldTable, field, CallCodeRec(kCC_DBVLUse)))
            list.rangeField = field;
    }
    const bool selecting = a.selectMode != 0;
    // The edit procedure exists only when choosing and the rights allow new records; it passes the
    // edit mode current at the time of the call.
    DB_ChooseProc choose = selecting && RightsAllowNew(t.rights) ? t.chooseProc : nullptr;
    if (choose)
        list.editProc = [choose] { choose(DBI_ListenAktion); };
    const bool f5 = (a.options & kVLOptF5Chooses) != 0;
    if (f5)
        list.flags |= kDataVLEnterChooses;

    // The key buttons.
    if (!f5) {
        list.Set_Proc(27, nullptr, nullptr);
        list.Set_Proc(13, nullptr, nullptr);
        list.Set_Proc(27, GetLanguageText(1025),
                      "Liste schließen, danach kann ein neuer Datensatz erfaßt "
                      "werden. Taste = 'Esc'");
    }
    if (selecting && choose) {
        const bool view = t.rights && (*t.rights == 0 || *t.rights == 2);
        // The choosing key is F5 (116) with the F5 option, else Enter (13).
        const int key = f5 ? 116 : 13;
        if (view)
            list.Set_Proc(
                key, GetLanguageText(1050),
                f5 ? "Datensatz ansehen. Taste = 'F5'" : "Datensatz zur Ansicht auswählen. Taste = 'Enter' (CR)");
        else
            list.Set_Proc(key, GetLanguageText(1026),
                          f5 ? "Datensatz bearbeiten. Taste = 'F5'"
                             : "Datensatz zur Bearbeitung auswählen. Taste = 'Enter' (CR)");
        if ((a.options & kVLOptNewDelete) && RightsAllowNew(t.rights))
            list.Set_Proc(45, GetLanguageText(1027), "Datensatz neu erfassen. Taste = 'Einfg' (INS)");
    }
    // Del (46) and F8 (119) come together; for example, rights 3 get Insert above but neither of
    // these keys.
    if ((a.options & kVLOptNewDelete) && RightsAllowDelete(t.rights)) {
        list.flags |= kDataVLNewAndDelete;
        list.deleteKeysEnabled = 1;
        list.Set_Proc(46, GetLanguageText(1028),
                      "Löscht einen Datensatz, wenn dieser nicht verwendet wird. "
                      "Taste = 'Entf' (DEL)");
        list.Set_Proc(119, "Multi-Löschen",
                      "Löscht mehrere Datensätze, jedoch nur die nicht "
                      "verwendeten. Taste = 'F8'");
    }
    if (a.selectMode == 2)
        list.Set_Proc(27, GetLanguageText(1029), nullptr);
    const bool hasSort = t.secondaryListIndexes[0] != storage::kNoSecondaryIndex;
    // The sort key needs at least the first secondary list index defined and no caller's
    // selection.
    if (hasSort && !a.countProc)
        list.Set_Proc(kVLKeySort, GetLanguageText(1030),
                      "Ändert die Sortierreihenfolge entsprechend der "
                      "Datenbankdefinition. Taste = Alt+S");
    DB_FilterProc filter = a.filterProc ? a.filterProc : t.filterProc;
    if (filter && (a.listVariant < 2 || a.listVariant >= 200) && !a.countProc && !(a.searchField && a.searchField[0])) {
        // Only the caller's filter is bound to the dialog with its parameter; the table's filter
        // just gets the key.
        if (a.filterProc) {
            const int32_t parameter = a.filterParameter;
            list.filterDialog = [filter, parameter] { return filter(parameter) != 0; };
        }
        list.Set_Proc(kVLKeyFilter, GetLanguageText(1031),
                      "Zeigt einen Dialog zur Filterung (Datensatzauswahl). Taste = Alt+F");
    }

    // The sort order.
    uint8_t slot = t.listSortSelection;
    // The order of choice is the stored slot, then the caller's default, then the table's sort
    // choice, then 0. A slot beyond the maximum, or one whose index is undefined (slot 3 with
    // secondaryListIndexes[2] undefined), becomes 0, the main index.
    if (slot == storage::kNoListSort)
        slot = a.defaultSort ? a.defaultSort : (t.sortChoice ? *t.sortChoice : 0);
    if (slot > storage::kMaxSecondaryListIndexes ||
        (slot > 0 && t.secondaryListIndexes[slot - 1] == storage::kNoSecondaryIndex))
        slot = 0;
    t.listSortSelection = slot;
    const uint8_t index = slot == 0 ? 0 : t.secondaryListIndexes[slot - 1];
    list.SetListIndex(index);
    DBI_Use(table, CallCodeRec(kCC_DBVLUse), index);
    list.SetupColumns(true);
    if (list.ColumnCount() == 0 && list.keyListCount == 0) {
        // The sort order gives no columns (its keys are the range field and
        // nothing else is marked for lists): take the columns of the first order
        // that gives some; the list keeps its sort order.
        for (uint8_t s = 0; s <= storage::kMaxSecondaryListIndexes && list.ColumnCount() == 0; ++s) {
            // Slots are tried upward until the first undefined one. listSortSelection is set
            // temporarily so that SetupColumns takes that slot's columns, then it is set back, so
            // the rows stay in `index`.
            if (s > 0 && t.secondaryListIndexes[s - 1] == storage::kNoSecondaryIndex)
                break;
            t.listSortSelection = s;
            list.SetupColumns(true);
        }
        t.listSortSelection = slot;
    }

    // The title.
    if (a.title)
        list.title.Assign(a.title);
    else
        list.title.Assign(Text1(1032, TableTitle(t)).c_str());

    // The count.
    DBI_ListenAktion = kListeZurueck;
    list.BeginDataAccess();
    // A list restricted by a selection or a range whose count finds nothing
    // falls back to every record in the count (restricted 0); here that is
    // what option bit 4 asks for, and without it the list has no rows. A key
    // list is its own row source.
    const bool selected = list.selectProc && list.rangeField == 0;
    const bool ranged = list.rangeFieldText && list.rangeFieldText[0];
    // This is re-evaluated after each count, because CountRows sets `restricted`.
    const auto foundNone = [&] { return list.keyListCount == 0 && (selected || ranged) && list.restricted == 0; };
    list.CountRows(false);
    if (foundNone() && selected && t.filterProc && list.filterKind < 2 && (a.options & kVLOptFilterAgain)) {
        // The data access is given up while the table's filter dialog runs in filter mode, then
        // the rows are counted again. The loop repeats while the count is still empty and the user
        // answers yes to text 1021.
        while (foundNone()) {
            list.EndDataAccess();
            DBI_ListenAktion = kListeFilter;
            t.filterProc(int32_t(t.filterParameter));
            DBI_ListenAktion = kListeZurueck;
            list.BeginDataAccess();
            list.CountRows(false);
            if (foundNone() && !AskYesNoNumber(1021))
                break;
        }
    }
    if (foundNone()) {
        // With this option the fallback count of every record stays, and the hint appears only
        // when that count has rows; without it the list is emptied.
        if (a.options & kVLOptAllWhenEmpty) {
            if ((a.options & kVLOptAllWhenEmptyHint) && list.lastRow > 0)
                ShowInfoText(kVLHintAllShown);
        } else {
            list.lastRow = 0;
        }
    }
    list.currentRow = 1;
    list.EndDataAccess();
    std::memcpy(buffer, saved.data(), saved.size());

    if (list.lastRow == 0) {
        // Offering a new record clears the record under a separate use object and calls the edit
        // procedure in new-record mode.
        if (selecting && choose && (a.options & kVLOptOfferNew) &&
            AskYesNoNumber(1033, DBI_StringBufferText(t.title))) {
            DB_UseObj use(kCC_DBVLClear);
            DBI_ListenAktion = kListeNeuErfassen;
            DB_Clear(true, true, kCC_DBVLClear);
            choose(DBI_ListenAktion);
        }
        if (!(a.options & kVLOptShowEmpty)) {
            result = kDBVLEmpty;
            // The main index (0) is made current before the early return with result 2.
            DBI_Use(table, CallCodeRec(kCC_DBVLUse), 0);
            return true;
        }
    }

    DBI_ListenAktion = kListeLaeuft;
    const int r = list.RunModal();
    result = r;
    if (r != 0) {
        // Any result but 0 means no record was chosen, so the saved record comes back.
        std::memcpy(buffer, saved.data(), saved.size());
    } else {
        list.BeginDataAccess();
        bool read = false;
        if (list.keyListCount == 0) {
            // A row is the record at its position in the list's index (the one
            // the sort key left) or selection.
            DBI_Use(table, CallCodeRec(kCC_DBVLUse), list.listIndex());
            // The position is read from the list's own index, and only for rows 1 to lastRow; row
            // 0 or one past the end counts as not read.
            read = list.currentRow > 0 && list.currentRow <= list.lastRow &&
                   DB_GoAndGetFast(int32_t(list.currentRow), false, kDbvlDisplayQuiet, nullptr, kCC_DBVLRead) == 1;
        } else {
            read = list.ReadRow(list.currentRow, false);
        }
        // The chosen record is copied before EndDataAccess and written back after it, so it stays
        // in the buffer whatever EndDataAccess puts back.
        std::vector<uint8_t> chosen(buffer, buffer + t.file.recordSize1);
        list.EndDataAccess();
        std::memcpy(buffer, chosen.data(), chosen.size());
        if (!read) {
            // When nothing was read, the table is made current again and its record cleared, so
            // the caller sees an empty record rather than a stale one.
            storage::Dict().DBI_AktTabelle = table;
            DB_Clear(true, true, kCC_DBVLClear);
        }
    }
    // The list's sort index is current again when DB_VL returns.
    DBI_Use(table, CallCodeRec(kCC_DBVLUse), index);
    return true;
}

void DB_RecentVL(int32_t& result)
{
    result = kDBVLEmpty;
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    if (!storage::IsDefinedTable(table) || !tables::RecentPlace(table, 0))
        return;
    TabDef& t = Tab(table);
    const uint32_t n = t.mainKeyLength;
    auto* buffer = static_cast<uint8_t*>(t.recordBuffer);
    const std::vector<uint8_t> saved(buffer, buffer + t.file.recordSize1);
    uint32_t count = 0;
    {
        DataVL check;
        check.keyList = tables::RecentPlace(table, 0);
        // The check list accepts every place as a row, so ReadRow can be asked for any of them.
        check.keyListCount = tables::kRecentPlaces;
        const int32_t mode = DBI_ListenAktion;
        DBI_ListenAktion = kListeLaeuft;
        check.BeginDataAccess();
        // The place advances only after a successful read; after a removal the same place is tried
        // again. The loop ends at the first unused place.
        for (uint32_t place = 0; place < tables::kRecentPlaces;) {
            if (!tables::RecentPlaceUsed(table, place))
                break;
            if (check.ReadRow(place + 1, false)) {
                ++place;
                ++count;
            } else {
                tables::RecentRemove(table, place);
            }
        }
        check.EndDataAccess();
        DBI_ListenAktion = mode;
    }
    std::memcpy(buffer, saved.data(), saved.size());
    const std::string title = Text1(1509, TableTitle(t));
    if (count == 0) {
        ShowInfoText(Text1(1510, TableTitle(t)).c_str());
        return;
    }
    (void)n;
    DataVL list;
    list.keyList = tables::RecentPlace(table, 0);
    // The shown list takes only the first `count` places, the ones that were read.
    list.keyListCount = count;
    DB_VLArgs args;
    args.title = title.c_str();
    args.selectMode = 1;  // a recent record is there to be chosen
    args.options = kVLOptShowEmpty | kVLOptAllWhenEmptyHint | kVLOptF5Chooses;
    DB_VL(list, result, args);
}
