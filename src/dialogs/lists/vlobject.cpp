// The selection list: its logic (page, moves, search, keys, copy) and its
// dialog (size from the work area, the packed template, the windows inside).
#include "dialogs/lists/vlobject.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "dialogs/lists/callcodes_lists.h"
#include "dialogs/lists/vlrowformat.h"
#include "dialogs/lists/vlwnd.h"
#include "dialogs/packdialog.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"
#include "tables/open/open.h"
#include "tables/use/use.h"
#include "ui/app/beep.h"
#include "ui/app/clipboard.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/control.h"
#include "ui/controls/scroll_bar.h"

namespace dialogs {

namespace {

// Call codes passed with the errors that MakeDescription and CopyToClipboard report.
constexpr uint32_t kCallTemplatePack = 52256;  // the template could not be packed
constexpr uint32_t kCallTemplateInit = 52257;  // the dialog could not be made from it
constexpr uint32_t kCallCopyFailed = 50870;    // the copy to the clipboard failed

// Text numbers for AppendText: the notice for a list without rows, the search label, and the
// captions of the Find Next and Reload buttons.
constexpr int kTextNoRows = 1045;
constexpr int kTextSearchLabel = 1046;
constexpr int kTextFindNext = 1047;
constexpr int kTextReload = 1048;

// Hint of the RunModal call under way. HintScope sets it and restores the earlier value, so nested
// runs each see their own hint and the outer one gets its hint back.
int32_t g_runHint = 0;

}  // namespace

// A command the list posts to itself: the focus once the window runs.
constexpr int kFocusAfterShow = 50034;
// The rounds in which the focus is set again after the window is shown.
constexpr int kFocusRounds = 50;

namespace {

// True while a database call is active. Most entry points below then read no rows and handle no
// keys, so nothing reads in the middle of that call.
bool DatabaseCallActive() { return tables::OpenVars().DB_Aktiv != 0; }

}  // namespace

// Returns the hint of the innermost RunModal still running, or 0 when no run has set one.
int32_t VLRunHint() { return g_runHint; }

}  // namespace dialogs

using namespace dialogs;

VL_Object::VL_Object() { caption.Assign("Vorschlagsliste"); }

// The list, header and scroll bar windows are released before the dialog's own window is
// destroyed.
VL_Object::~VL_Object()
{
    // The windows inside go before the dialog's window.
    DropWindows();
    DestroyWindow();
}

// Default hooks. HandleKey answers kVLKeyNotHandled, so DispatchKey leaves every key to ListKey's
// own switch. The data-access hooks and Reload do nothing.
int VL_Object::HandleKey(int /*key*/, uint32_t* /*currentRow*/) { return kVLKeyNotHandled; }
void VL_Object::BeginDataAccess() {}
void VL_Object::EndDataAccess() {}
void VL_Object::Reload() {}

int VL_Object::Set_Proc(int32_t key, const char* keyCaption, const char* tooltip, uint32_t markerOffset,
                        uint16_t markerTable)
{
    return logic_.SetKey(key, keyCaption, tooltip, markerOffset, markerTable);
}

void VL_Object::AddColumn(const char* columnCaption, uint16_t widthChars, uint16_t* rememberedWidth, bool rightAligned)
{
    logic_.AddColumn(columnCaption, widthChars, rememberedWidth, rightAligned);
}

void VL_Object::ClearColumns() { logic_.ClearColumns(); }

// --- The list logic -----------------------------------------------------------

void VL_Object::GetRowTextGuarded(CStr1000& out, uint32_t row, int purpose)
{
    // Cleared first, so a refused read below gives an empty row text rather than the previous
    // row's.
    out.Clear();
    // During a database call no row is read; the text becomes a fixed notice instead.
    if (DatabaseCallActive()) {
        out.Assign("Datenbank ist aktiv.");
        return;
    }
    // No nested reads: a read under way, or HandleKey running, gives an empty text.
    if (reading_ || handling_)
        return;
    // reading_ stays set for the whole GetRowText call, so OnCommand, SearchAgain, TypeAhead and
    // the scroll handlers refuse to start anything that would read again.
    reading_ = 1;
    GetRowText(out, row, purpose);
    reading_ = 0;
}

// Cache slot k holds page row PageTop() + k. For example, with the page top at 40, slot 3 is
// filled from row 43.
void VL_Object::ReadCache(int k)
{
    CStr1000 text;
    GetRowTextGuarded(text, logic_.PageTop() + static_cast<uint32_t>(k), kVLPurposeDisplay);
    logic_.StoreRow(k, text.GetText(), static_cast<size_t>(text.Length()));
}

// Only the outermost caller begins data access. opened tells the matching CloseAccess whether this
// call began it. For example, SearchAgain opens access; the ReadUncovered it reaches through
// MoveSelection then gets false and leaves the access open.
void VL_Object::OpenAccess(bool& opened)
{
    opened = false;
    if (dataAccessOpen_ || DatabaseCallActive())
        return;
    BeginDataAccess();
    dataAccessOpen_ = 1;
    opened = true;
}

void VL_Object::CloseAccess(bool opened)
{
    if (!opened)
        return;
    EndDataAccess();
    dataAccessOpen_ = 0;
}

// An empty list (lastRow below firstRow) reads nothing. The 64-bit counter keeps the loop from
// wrapping when PageBottom is the largest 32-bit row.
void VL_Object::FillPage()
{
    if (lastRow < firstRow)
        return;
    bool opened = false;
    OpenAccess(opened);
    const uint32_t top = logic_.PageTop();
    for (uint64_t r = top; r <= logic_.PageBottom(); ++r)
        ReadCache(static_cast<int>(r - top));
    CloseAccess(opened);
}

// With rows, the logic places the page, and a change of page marks the whole page for repainting.
// Without rows, the caption, a blank line and the no-rows notice are shown. lastRow is set to 0
// and the state to kVLNothing, which RunModal and DispatchKey read as an empty list.
void VL_Object::RecomputePage(bool centre)
{
    if (lastRow >= firstRow) {
        if (logic_.Recompute(centre))
            repaintPage = true;
        return;
    }
    CStr1000 text;
    if (!caption.IsEmpty()) {
        text.AppendStr(caption);
        text.Append("\n\n");
    }
    AppendText(text, kTextNoRows);
    ShowInfoText(text.GetText());
    lastRow = 0;
    runState_ = kVLNothing;
}

// moved is how far the logic actually moved the selection. kNoMove still repaints, so pending
// repaint flags take effect.
void VL_Object::MoveSelection(int64_t delta)
{
    if (lastRow < firstRow)
        return;
    const int64_t moved = logic_.Move(delta);
    if (moved == VLLogic::kNoMove) {
        Repaint();
        return;
    }
    const int64_t shift = moved < 0 ? -moved : moved;
    // Example: a move of 2 with 20 rows per page shifts the cache, reads slots 18 and 19, and
    // scrolls the window by 2 rows. A move of 10 repaints the whole page instead.
    if (moved != 0 && shift <= 3 && shift <= logic_.RowsPerPage()) {
        // Keep what the page shows already and read only the uncovered rows;
        // the window moves what it shows and paints only those.
        ReadUncovered(moved);
        if (view_ != nullptr)
            view_->ScrollRows(static_cast<int>(moved));
    } else if (moved != 0) {
        repaintPage = true;
    }
    repaintSelection = true;
    Repaint();
}

// Moving down, the uncovered rows are the last shift slots of the page; moving up, the first ones.
// Example with 20 rows and a move of +2: slots 18 and 19 are read. Slots past lastRow stay unread
// on a short last page.
void VL_Object::ReadUncovered(int64_t moved)
{
    const int shift = static_cast<int>(moved < 0 ? -moved : moved);
    const int rows = logic_.RowsPerPage();
    logic_.ShiftCache(moved);
    bool opened = false;
    OpenAccess(opened);
    for (int i = 0; i < shift; ++i) {
        const int k = moved > 0 ? rows - shift + i : i;
        if (uint64_t(logic_.PageTop()) + k <= lastRow)
            ReadCache(k);
    }
    CloseAccess(opened);
}

void VL_Object::Repaint()
{
    // A single row is reread only when no whole page is pending, because FillPage reads it anyway.
    if (repaintRow && !repaintPage) {
        bool opened = false;
        OpenAccess(opened);
        if (currentRow >= logic_.PageTop() && currentRow <= lastRow)
            ReadCache(static_cast<int>(currentRow - logic_.PageTop()));
        CloseAccess(opened);
    }
    if (repaintPage) {
        // Columns set up anew (a new sort order) get their pixel widths here,
        // before the header and the rows are laid out with them.
        ComputeColumnWidths();
        logic_.UpdateScrollScale();
        // Each horizontal step hides ten characters. At position 2 the title line starts at its
        // 21st character, and a title of 20 characters or fewer shows as empty.
        const int skip = logic_.HorizontalPosition() * 10;
        if (IsWindow() && !hasHeader_ && Item(kVLIdHeader) != nullptr)
            SetItemText(kVLIdHeader, title.Length() > skip ? title.GetText() + skip : "");
        FillPage();
        if (headerWnd_)
            headerWnd_->Invalidate();
    }
    if (view_ != nullptr) {
        if (repaintPage) {
            view_->InvalidatePage();
        } else {
            // The current row, and the row that was drawn selected before.
            if (repaintRow || repaintSelection)
                view_->InvalidateRow(currentRow);
            if (repaintSelection)
                view_->InvalidateRow(view_->LastSelectedRow());
        }
    }
    // All flags are cleared after the paint requests, so the next Repaint starts from nothing
    // pending.
    repaintRow = repaintPage = repaintSelection = false;
    UpdateScrollBars();
}

// Default source hint: none. SearchRow then uses the binary search alone.
bool VL_Object::SearchHint(const char*, uint32_t&) { return false; }

// Returns the distance from currentRow to the found row, not the row itself. An empty search text
// gives the distance to the first row. An empty list gives 0.
int64_t VL_Object::SearchRow()
{
    if (lastRow < firstRow)
        return 0;
    CStr2000 s;
    MakeFoldedKey(s, searchText_.GetText(), 0, 0);
    const int n = s.Length();
    if (n == 0)
        return int64_t(firstRow) - int64_t(currentRow);
    CStr1000 text;
    CStr2000 r;
    // Each character folds to one or two bytes, so the first n folded bytes
    // come from at most n characters behind a colour mark ('~' and one more)
    // and the skipped ones.
    struct Reach {
        uint16_t& reach;
        ~Reach() { reach = 0; }
    } reach{searchReach_};
    // searchReach_ is set only while this search runs. The Reach guard resets it to 0 on every
    // return. Example: 3 folded bytes and searchSkip 1 give a reach of 6.
    searchReach_ = static_cast<uint16_t>(std::min(n + 2 + int(searchSkip), 0xFFFF));
    // The first row whose folded key (cut to the length of the search text)
    // does not sort below the search text: the first equal row, or where the
    // text would sort. A lower bound finds it in log2(rows) reads, also when
    // many rows are equal.
    const auto below = [&](uint64_t row) {
        GetRowTextGuarded(text, static_cast<uint32_t>(row), kVLPurposeSearch);
        MakeFoldedKey(r, text.GetText(), static_cast<uint16_t>(n), searchSkip);
        return std::memcmp(r.GetText(), s.GetText(), static_cast<size_t>(n)) < 0;
    };
    // The source's row is taken when the rows agree: it does not sort below
    // the text and the row above it does (or it is the first), or it is the
    // last row and sorts below the text. Otherwise (the source's order is not
    // the order of the folded rows there) the rows are searched alone, as
    // without the source's row.
    uint32_t hint = 0;
    if (SearchHint(s.GetText(), hint) && hint >= firstRow && hint <= lastRow) {
        // The row above first: the row landed on is the one read last, which
        // the source need not read again to show it.
        const bool aboveBelow = hint > firstRow && below(hint - 1);
        // Example: with a hint of 5, row 5 not below the text and row 4 below it, row 5 is taken
        // after two reads. If row 5 sorts below the text and is not the last row, the binary
        // search runs instead.
        if (!below(hint) ? hint == firstRow || aboveBelow : hint == lastRow)
            return int64_t(hint) - int64_t(currentRow);
    }
    // hi is one past lastRow, so lo can end there when every row sorts below the text. The result
    // is then clamped to lastRow. Example: rows 0..9 all below gives lo 10, result 9.
    uint64_t lo = firstRow, hi = uint64_t(lastRow) + 1;
    while (lo < hi) {
        // Example: searching rows 0..9 for a text that first sorts at row 6 reads rows 5, 8, 6 and
        // 7 (lo and hi pass 0/10, 6/10, 6/8, 6/7) and ends with lo 6.
        const uint64_t mid = (lo + hi) / 2;
        if (below(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint32_t result = static_cast<uint32_t>(std::min<uint64_t>(lo, lastRow));
    return int64_t(result) - int64_t(currentRow);
}

void VL_Object::SetSearchText(const char* text)
{
    // A null text counts as an empty search text, which selects the first row.
    searchText_.Assign(text != nullptr ? text : "");
    SearchAgain();
}

void VL_Object::SearchAgain()
{
    // The edit is written only when its text differs. The change notice it raises then reaches
    // OnSearchChange, which finds the same text and stops.
    if (hasSearchEdit_ && IsWindow() && GetItemText(kVLIdSearch) != searchText_.GetText())
        SetItemText(kVLIdSearch, searchText_.GetText());
    // Refused while rows are read, a key is being handled or a database call runs. The text is
    // kept for a later search.
    if (reading_ || handling_ || DatabaseCallActive())
        return;
    bool opened = false;
    // One data access spans both the search reads and the rows MoveSelection reads afterwards.
    OpenAccess(opened);
    const int64_t move = SearchRow();
    if (move != 0)
        MoveSelection(move);
    CloseAccess(opened);
}

void VL_Object::OnSearchChange()
{
    if (!hasSearchEdit_)
        return;
    const std::string typed = GetItemText(kVLIdSearch);
    // A text equal to the stored one (for example one just written by SearchAgain) starts no
    // second search.
    if (typed == searchText_.GetText())
        return;
    searchText_.Assign(typed.c_str());
    SearchAgain();
}

void VL_Object::FindNext()
{
    // Works when the search is enabled or shown, and only for a non-empty list.
    if (!(searchEnabled || searchShown) || lastRow < firstRow)
        return;
    WaitCursorGuard wait;
    bool opened = false;
    OpenAccess(opened);
    CStr2000 s;
    MakeFoldedKey(s, searchText_.GetText(), 0, 0);
    CStr1000 text;
    CStr2000 r;
    uint32_t row = currentRow;
    bool found = false;
    for (;;) {
        // Starts after the current row and wraps from lastRow to firstRow. It stops on coming
        // back, so the current row itself is never tested. Example: rows 0..4 with current 3 test
        // 4, 0, 1, 2. A single-row list beeps at once.
        row = row >= lastRow ? firstRow : row + 1;
        if (row == currentRow)
            break;
        GetRowTextGuarded(text, row, kVLPurposeFindNext);
        MakeFoldedKey(r, text.GetText(), 0, searchSkip);
        // A match is the folded search text found anywhere in the row's folded key, not only at
        // its start.
        if (std::strstr(r.GetText(), s.GetText()) != nullptr) {
            found = true;
            break;
        }
    }
    if (found)
        MoveSelection(int64_t(row) - int64_t(currentRow));
    else
        ui::Beep();
    CloseAccess(opened);
}

bool VL_Object::TypeAhead(unsigned char ch)
{
    // Only letters, digits and bytes from 0xC0 on (less two values) start type-ahead. Other
    // characters, and a list whose search is not both enabled and shown, return false.
    const bool takes = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                       (ch >= 0xC0 && ch != 0xD7 && ch != 0xF7);
    if (!takes || !(searchEnabled && searchShown))
        return false;
    // Returns true while busy: the character is swallowed, not typed elsewhere.
    if (reading_ || handling_ || DatabaseCallActive())
        return true;
    const char typed[2] = {static_cast<char>(ch), 0};
    CStr2000 folded;
    MakeFoldedKey(folded, typed, 0, 0);
    if (folded.IsEmpty())
        return true;
    // Typing the same single character again steps to the next row when that row also starts with
    // it. For example, pressing m twice on the first m row moves to the second m row instead of
    // searching afresh.
    if (searchText_.Length() == folded.Length() && std::strcmp(searchText_.GetText(), folded.GetText()) == 0 &&
        currentRow < lastRow) {
        CStr1000 next;
        bool opened = false;
        OpenAccess(opened);
        GetRowTextGuarded(next, currentRow + 1, kVLPurposeDisplay);
        CloseAccess(opened);
        CStr2000 nextKey;
        MakeFoldedKey(nextKey, next.GetText(), static_cast<uint16_t>(folded.Length()), searchSkip);
        if (std::memcmp(nextKey.GetText(), folded.GetText(), static_cast<size_t>(folded.Length())) == 0) {
            MoveSelection(1);
            return true;
        }
    }
    // Otherwise the search text becomes this one character, replacing anything typed before.
    searchText_.Assign(folded.GetText());
    SearchAgain();
    return true;
}

bool VL_Object::DispatchKey(int& key)
{
    // dispatching_ stops a key from being dispatched while another is. The nested call answers
    // false, and ListKey then runs its own switch.
    if (dispatching_)
        return false;
    dispatching_ = 1;
    const uint32_t oldCurrent = currentRow, oldFirst = firstRow, oldLast = lastRow;
    runState_ = kVLRunning;
    handling_ = 1;
    // HandleKey may move currentRow through the pointer, and may change firstRow and lastRow.
    // handling_ makes row reads and searches refuse meanwhile.
    const int answer = HandleKey(key, &currentRow);
    handling_ = 0;
    bool handled = false;
    switch (answer) {
        // kVLKeyAsEnter and kVLKeyAsEscape rewrite the key, so ListKey's switch ends the dialog as
        // with Enter or Escape.
        case kVLKeyAsEnter:
            key = 13;
            break;
        case kVLKeyAsEscape:
            key = 27;
            break;
        case kVLKeyHandled:
            handled = true;
            break;
        case kVLKeyRepaintRow:
            handled = true;
            repaintRow = true;
            break;
        case kVLKeyRepaintPage:
            handled = true;
            repaintPage = true;
            break;
        default:
            break;
    }
    // A changed current row or row range, or a page repaint the answer asked for, repaints the
    // whole page. The logic's page follows a moved current row.
    if (currentRow != oldCurrent || firstRow != oldFirst || lastRow != oldLast || repaintPage) {
        repaintPage = true;
        if (currentRow != oldCurrent)
            logic_.FollowCurrent();
    }
    if (handled) {
        RecomputePage(false);
        // A handled key that left the list empty becomes Escape and counts as not handled, so
        // ListKey closes the dialog as cancelled.
        if (lastRow < firstRow || lastRow == 0) {
            key = 27;
            handled = false;
        }
    }
    // The caption is set again on every page repaint, so a caption changed during HandleKey shows.
    if (repaintPage && IsWindow())
        SetCaption(caption.GetText());
    dispatching_ = 0;
    return handled;
}

void VL_Object::EndWith(int code)
{
    // runState_ is set even without a window, so RunModal and the caller see the choice either
    // way.
    runState_ = code == ui::IDOK ? kVLChosen : kVLCancelled;
    if (IsWindow())
        EndDialog(code);
}

bool VL_Object::ListKey(int key, bool ctrl)
{
    // While busy every key counts as taken and does nothing.
    if (reading_ || handling_ || painting_ || DatabaseCallActive())
        return true;
    const uint32_t oldCount = RowCount();
    // Keys HandleKey took are only repainted. The rest fall through to the list's own keys below.
    if (DispatchKey(key)) {
        Repaint();
        UpdateKeyCaptions();
        return true;
    }
    bool took = true;
    switch (key) {
        case 8:
            DropLastSearchCharacter();
            break;
        case 13:
            EndWith(ui::IDOK);
            return true;
        case 27:
            EndWith(ui::IDCANCEL);
            return true;
        case 33:
            MoveSelection(-int64_t(logic_.RowsPerPage()));
            break;
        case 34:
            MoveSelection(logic_.RowsPerPage());
            break;
        case 35:
            MoveSelection(int64_t(lastRow) - int64_t(currentRow));
            break;
        case 36:
            MoveSelection(int64_t(firstRow) - int64_t(currentRow));
            break;
        case 37:
        case 39:
            if (logic_.SetHorizontalPosition(logic_.HorizontalPosition() + (key == 39 ? 1 : -1))) {
                repaintPage = true;
                Repaint();
            }
            break;
        case 38:
            MoveSelection(-1);
            break;
        case 40:
            MoveSelection(1);
            break;
        case 46:
            if (!searchText_.IsEmpty()) {
                searchText_.Clear();
                SearchAgain();
            }
            break;
        // Plus and minus keys on both the keypad and the main keyboard jump 100 rows.
        case 107:
        case 187:
            MoveSelection(100);
            break;
        case 109:
        case 189:
            MoveSelection(-100);
            break;
        case 114:
            // Ctrl is taken from the event or from the held state PreTranslateKeyDown tracks. The
            // held state is cleared after a copy, since the copy's message box may swallow the key
            // release.
            if (ctrl || controlHeld_) {
                controlHeld_ = false;
                CopyToClipboard();
            } else {
                FindNext();
            }
            break;
        case 120:
            RunF9Procedure();
            break;
        case kVLKeyReload:
            ReloadRows();
            break;
        // The row comes from the thumb position ThumbTo stored.
        case kVLKeyThumb:
            MoveSelection(int64_t(logic_.ThumbRow()) - int64_t(currentRow));
            break;
        default:
            took = false;
            break;
    }
    // A row count changed by HandleKey rescales the scroll bar. The selected row is not redrawn on
    // its own then.
    if (RowCount() != oldCount) {
        logic_.UpdateScrollScale();
        repaintSelection = false;
    }
    return took;
}

void VL_Object::DropLastSearchCharacter()
{
    if (searchText_.IsEmpty())
        return;
    // The last byte is zeroed, then the text goes through a shorter string and back, so the stored
    // text ends at the new terminator before searching again.
    searchText_.SetAt(searchText_.Length() - 1, 0);
    CStr200 shorter;
    shorter.Assign(searchText_.GetText());
    searchText_.Copy(shorter);
    SearchAgain();
}

void VL_Object::RunF9Procedure()
{
    VL_Settings& settings = VLSettings();
    // Without a procedure, or while one runs (this list may be reached from inside it), F9 does
    // nothing.
    if (!settings.f9Procedure || settings.f9Running)
        return;
    settings.f9Running = 1;
    {
        // The table and index current before the procedure, with their record
        // position, are current again after it.
        DB_UseObj scope(DB_GiveCode(dialogs::kCC_VLF9Procedure));
        CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(2);
        auto procedure = settings.f9Procedure;
        procedure();
    }
    settings.f9Running = 0;
}

void VL_Object::ReloadRows()
{
    // handling_ makes row reads and searches refuse while Reload runs. The page is then placed
    // centred on the current row and painted whole.
    handling_ = 1;
    Reload();
    handling_ = 0;
    RecomputePage(true);
    repaintPage = true;
    Repaint();
}

// The text is "Titel: " with the caption, then the column captions separated by tabs, then one
// line per row, all ending in CRLF. An empty list gives only the first two lines.
std::string VL_Object::ClipboardText()
{
    std::string out = "Titel: ";
    out += caption.GetText();
    out += "\r\n";
    for (int i = 0; i < logic_.ColumnCount(); ++i) {
        if (i > 0)
            out += '\t';
        out += VLClipboardLine(logic_.Column(i).caption.GetText());
    }
    out += "\r\n";
    if (lastRow < firstRow)
        return out;
    CStr1000 text;
    for (uint64_t r = firstRow; r <= lastRow; ++r) {
        GetRowTextGuarded(text, static_cast<uint32_t>(r), kVLPurposeClipboard);
        out += VLClipboardLine(text.GetText());
        out += "\r\n";
    }
    return out;
}

bool VL_Object::CopyToClipboard()
{
    // A list without columns copies nothing and returns false. The Kopieren button exists only for
    // lists with columns.
    if (logic_.ColumnCount() == 0)
        return false;
    std::string text;
    {
        WaitCursorGuard wait;
        bool opened = false;
        OpenAccess(opened);
        text = ClipboardText();
        CloseAccess(opened);
    }
    const bool ok = ui::SetClipboardText(text);
    if (ok) {
        CStr1000 box;
        box.Assign(
            "Es wurden %1 Zeilen (plus Titelzeile) in die Zwischenablage kopiert.\n\nDiese können Sie jetzt in "
            "ein Tabellenkalkulations- oder Textverarbeitungsprogramm einfügen.");
        // The %1 in the message is replaced by lastRow.
        const std::string count = std::to_string(lastRow);
        box.SubstArgs(count.c_str());
        ShowInfoText(box.GetText());
    } else {
        CStr1000 box;
        box.Assign("Beim Kopieren der Daten in die Zwischenablage ist ein Fehler aufgetreten:\n\n");
        AppendOSErrorDescription(box, 0);
        ShowErrorBox(box.GetText(), CallCodeRec::CallCodeRec_CodeOnly(kCallCopyFailed), 0, 0);
    }
    return ok;
}

void VL_Object::UpdateKeyCaptions()
{
    if (!IsWindow())
        return;
    // Keys with markerOffset 0 have no marker. For the others, the byte at markerOffset inside the
    // marker table's TabDef is read, after checking the table number and the offset against their
    // bounds.
    for (int i = 0; i < logic_.KeyCount(); ++i) {
        VL_Key& k = logic_.Key(i);
        if (k.markerOffset == 0)
            continue;
        uint8_t state = 0;
        const storage::DictionaryState& dict = storage::Dict();
        if (dict.tables != nullptr && k.markerTable < dict.tableCapacity && k.markerOffset < sizeof(TabDef))
            state = reinterpret_cast<const uint8_t*>(&Tab(k.markerTable))[k.markerOffset];
        // The caption is rewritten only when the byte changed. A set byte shows the key caption
        // with a trailing asterisk.
        if (state == k.markerState)
            continue;
        k.markerState = state;
        std::string text = k.caption.GetText();
        if (state != 0)
            text += '*';
        SetItemText(kVLIdFirstKey + i, text);
    }
}

// --- The dialog ---------------------------------------------------------------

namespace {

// Restores the hint slot when the run ends.
struct HintScope {
    explicit HintScope(int32_t hint) : saved(g_runHint) { g_runHint = hint; }
    ~HintScope() { g_runHint = saved; }
    int32_t saved;
};

// Key button sizes, gaps and margins in dialog units. copyWidth is the width of the Kopieren
// button.
struct ButtonGeometry {
    int width, height, gap, rowGap, margin, bottom, copyWidth;
};

// What a window's frame (caption and borders) takes of the work area, in pixels.
constexpr int64_t kFrameAllowanceX = 16;
constexpr int64_t kFrameAllowanceY = 40;

// Classes 4 and 3 get larger buttons. Every other class gets the smallest set.
ButtonGeometry GeometryFor(int sizeClass)
{
    if (sizeClass == 4)
        return {78, 20, 5, 5, 20, 28, 58};
    if (sizeClass == 3)
        return {68, 16, 4, 4, 17, 25, 53};
    return {58, 12, 3, 3, 14, 22, 43};
}

// Dialog template coordinates are 16-bit. Values are clamped to 0..32767, so a negative size
// becomes 0 instead of wrapping.
int16_t Units(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, 0, 32767)); }

}  // namespace

// The dialog's size and its key buttons' places for a work area.
struct dialogs::VLDialogLayout {
    // area is the work area in pixels. cls is the size class chosen. cx and cy are the dialog size
    // in dialog units. g, perRow and buttonRows place the key buttons.
    ui::Bounds area;
    int cls = 1;
    int64_t cx = 0, cy = 0;
    ButtonGeometry g{};
    int perRow = 1;
    int buttonRows = 1;
};

namespace {

// The work area the list shows in: the main window's monitor (less its
// status line), else the screen.
ui::Bounds ListWorkArea()
{
    ui::Dialog* main = GetMainWindow();
    if (main != nullptr && main->IsWindow()) {
        ui::Bounds area = ui::WorkAreaNear(main->WindowRect());
        // 22 pixels at the bottom are left for the main window's status line.
        area.bottom -= 22;
        return area;
    }
    return ui::PrimaryScreenArea();
}

VLDialogLayout LayoutFor(const ui::Bounds& area, int sizeClass, int keyCount)
{
    VLDialogLayout l;
    l.area = area;
    const int64_t w = area.Width(), h = area.Height();
    int cls = 1;
    // Example: a 1920 x 1040 area is class 4, 1280 x 984 is class 3, and 1024 x 700 is class 2.
    // The caller's sizeClass caps the class, so only a sizeClass of 0 or less gives the fixed
    // small dialog.
    if (w >= 1700 && h > 800)
        cls = 4;
    else if (w >= 1100 && h > 700)
        cls = 3;
    else if (w > 700)
        cls = 2;
    cls = std::min<int>(cls, sizeClass);
    l.cls = cls;

    // The size in dialog units. The rule's factors are set against the system
    // font's base units (8 x 16 pixels at 96 pixels per inch, growing with the
    // resolution); the dialog is laid out in the layer's units, which are
    // smaller, so that with the layer's own units the rule would give a
    // dialog about a third wider and a quarter higher than the work area.
    const int64_t px = ui::kScreenDpi, py = ui::kScreenDpi;
    const int64_t bx = 8 * px / 96, by = 16 * py / 96;
    int64_t cx, cy;
    if (px < 120) {
        // Example at 96 pixels per inch: bx 8 and by 16, so cx = w * 4032 / 6144 and cy = h * 7584
        // / 12288. A 1920 x 1040 area gives 1260 x 641 before the caps below.
        cx = w * 4032 / (px * bx * 8);
        cy = h * 7584 / (py * by * 8);
    } else {
        cx = w * (px < 144 ? 4704 : 4992) / (px * bx * 8);
        cy = h * 9408 / (py * by * 8);
    }
    if (VLSettings().variantSwitch)
        cy -= 310;
    // Whatever the rule gives, the window with its frame stays inside the work
    // area, so that the key buttons and the scroll bar are on the screen.
    const ui::DialogBaseUnits units = ui::DialogBaseUnitsOf(ui::DialogTemplate());
    cx = std::min<int64_t>(cx, (w - kFrameAllowanceX) * 4 / units.x);
    cy = std::min<int64_t>(cy, (h - kFrameAllowanceY) * 8 / units.y);
    if (cls == 0) {
        cx = 380;
        cy = 253;
    }
    ButtonGeometry g = GeometryFor(cls);
    // Buttons that fit in one row. Example: cx 1260 in class 4 gives (1260 - 40 + 1 + 5) / 83 =
    // 14.
    int perRow = static_cast<int>((cx - 2 * g.margin + 1 + g.gap) / (g.width + g.gap));
    // With more keys than two full rows hold, the buttons get narrower, closer and nearer the
    // edge, and perRow is counted again. At most two button rows are laid out.
    if (keyCount > 2 * perRow) {
        g.width -= 4;
        g.margin -= 5;
        g.gap -= 1;
        perRow = static_cast<int>((cx - 2 * g.margin + 1 + g.gap) / (g.width + g.gap));
    }
    l.cx = cx;
    l.cy = cy;
    l.g = g;
    l.perRow = std::max(perRow, 1);
    l.buttonRows = keyCount > l.perRow ? 2 : 1;
    return l;
}

}  // namespace

bool VL_Object::MakeDescription(const VLDialogLayout& layout)
{
    const ui::Bounds& area = layout.area;
    const int64_t cx = layout.cx, cy = layout.cy;
    const ButtonGeometry& g = layout.g;
    const int perRow = layout.perRow, buttonRows = layout.buttonRows, cls = layout.cls;
    PackDialog pack;
    pack.header.style = 0x00080180;
    const ui::DialogBaseUnits units = ui::DialogBaseUnitsOf(ui::DialogTemplate());
    // The pixel origin of the work area is turned into dialog units (4 per horizontal base unit, 8
    // per vertical). PlaceOnScreen moves the window again once it exists.
    pack.header.x = Units(5 + int64_t(area.left) * 4 / units.x);
    pack.header.y = Units(10 + int64_t(area.top) * 8 / units.y);
    pack.header.cx = Units(cx);
    pack.header.cy = Units(cy);
    pack.caption = caption.GetText();
    int n = 0;
    auto add = [&](uint32_t style, int x, int y, int cxItem, int cyItem, int id, uint16_t ordinal, const char* cls,
                   const char* text) {
        PackDialogItem& item = pack.items[n++];
        item.item.style = style;
        item.item.x = Units(x);
        item.item.y = Units(y);
        item.item.cx = Units(cxItem);
        item.item.cy = Units(cyItem);
        item.item.id = static_cast<uint16_t>(id);
        item.classOrdinal = ordinal;
        item.className = cls;
        item.title = text;
    };
    const bool search = searchEnabled || searchShown;
    // An enabled search is always shown. A shown but disabled one gets its edit greyed out in
    // OnInitDialog.
    if (searchEnabled)
        searchShown = 1;
    const bool small = cls == 0;
    CStr1000 label, findNext, reload;
    AppendText(label, kTextSearchLabel);
    AppendText(findNext, kTextFindNext);
    AppendText(reload, kTextReload);
    if (search) {
        add(0x50020000, small ? 40 : 90, 6, 50, 12, 0, kClassStatic, nullptr, label.GetText());
        add(0x50830000, small ? 80 : 130, 5, 150, 13, kVLIdSearch, kClassEdit, nullptr, "");
        hasSearchEdit_ = true;
    }
    const int width = static_cast<int>(cx) - 15;
    int listY;
    // Without columns the title is a static line. With columns only its place is kept in
    // headerRect_, and MakeWindows puts the header window there.
    if (logic_.ColumnCount() == 0) {
        add(0x50020000, 5, search ? 26 : 5, width, 8, kVLIdHeader, kClassStatic, nullptr, title.GetText());
        listY = search ? 37 : 15;
    } else {
        headerRect_ = {5, width, search ? 27 : 5, 11};
        hasHeader_ = true;
        listY = search ? 37 : 15;
    }
    // Room is left at the bottom for one or two button rows. Example: cy 641 in class 4 with one
    // row ends the list at 641 - 28 - 20 - 5 = 588. With the search row the list starts at 37 and
    // is 551 high, never less than 10.
    const int listBottom = buttonRows == 1 ? static_cast<int>(cy) - g.bottom - g.height - g.rowGap
                                           : static_cast<int>(cy) - 2 * (g.height + g.rowGap) - g.bottom;
    // This item only holds the place. MakeWindows lets the list window take it over and carves the
    // scroll bars out of its rectangle.
    add(0x50B30400, 5, listY, width, std::max(listBottom - listY, 10), kVLIdList, 0, "#32770", nullptr);
    int rightmostX = static_cast<int>(cx) - g.margin - g.width;
    for (int i = 0; i < logic_.KeyCount(); ++i) {
        const int row = i < perRow ? 0 : 1;
        const int col = row == 0 ? i : i - perRow;
        // Buttons run right to left. Key 0 is rightmost in the bottom row, and keys from perRow on
        // fill the row above. Example with cx 1260 in class 4: key 1 sits at 1260 - 20 - 78 - 83 =
        // 1079, and the bottom row at y = 641 - 28 - 20 = 593.
        const int x = static_cast<int>(cx) - g.margin - g.width - col * (g.width + g.gap);
        const int y = static_cast<int>(cy) - g.bottom - g.height - row * (g.height + g.rowGap);
        // The key whose code is Enter becomes the default button.
        const uint32_t style = 0x50020000 | (logic_.Key(i).code == 13 ? ui::BS_DEFPUSHBUTTON : 0u);
        add(style, x, y, g.width, g.height, kVLIdFirstKey + i, kClassButton, nullptr, logic_.Key(i).caption.GetText());
    }
    if (search)
        add(0x50010000, small ? 240 : 290, 5, 56, 13, kVLIdFindNext, kClassButton, nullptr, findNext.GetText());
    if (reloadButton)
        add(0x50010000, 350, 5, 56, 13, kVLIdReload, kClassButton, nullptr, reload.GetText());
    // The copy button sits at the top, starting where the rightmost key button starts.
    if (logic_.ColumnCount() > 0)
        add(0x50010000, rightmostX, 5, g.copyWidth, 13, kVLIdCopy, kClassButton, nullptr, "Kopieren");
    pack.header.count = static_cast<uint16_t>(n);

    const uint8_t* templ = nullptr;
    // A failure of either step is reported with its call code and returns false, and RunModal then
    // returns kVLNothing without showing anything.
    if (!pack.Pack(&templ)) {
        DB_InternerFehler(36, CallCodeRec::CallCodeRec_CodeOnly(kCallTemplatePack));
        return false;
    }
    ui::DialogTemplate description;
    std::string error;
    if (!ui::DialogTemplateFromBytes(templ, pack.TemplateBytes(), description, error) ||
        !SetDescription(std::move(description))) {
        DB_InternerFehler(37, CallCodeRec::CallCodeRec_CodeOnly(kCallTemplateInit));
        return false;
    }
    return true;
}

int VL_Object::RunModal(int32_t hint)
{
    // The hint is set for the whole run and restored on every return.
    HintScope hintScope(hint);
    // The flags describe the windows of one run and are set again by MakeDescription.
    hasSearchEdit_ = false;
    hasHeader_ = false;
    runState_ = kVLRunning;
    // An empty list shows its notice through RecomputePage and opens no dialog.
    if (lastRow < firstRow || lastRow == 0) {
        RecomputePage(true);
        runState_ = kVLNothing;
        return kVLNothing;
    }
    if (!MakeDescription(LayoutFor(ListWorkArea(), sizeClass, logic_.KeyCount()))) {
        runState_ = kVLNothing;
        return kVLNothing;
    }
    const int answer = DoModal();
    // The windows go as soon as the modal loop ends.
    DropWindows();
    hasSearchEdit_ = false;
    // A list that HandleKey emptied during the run answers kVLNothing, whatever button ended it.
    if (lastRow == 0 || lastRow < firstRow) {
        runState_ = kVLNothing;
        return kVLNothing;
    }
    if (answer == ui::IDOK) {
        runState_ = kVLChosen;
        return kVLChosen;
    }
    runState_ = kVLCancelled;
    return kVLCancelled;
}

void VL_Object::ComputeColumnWidths()
{
    // Without a list window there are no fonts to measure with, so the widths stay as they were.
    if (view_ != nullptr)
        logic_.ComputeColumnWidths(view_->WidthX(), view_->WidthI());
}

void VL_Object::MakeWindows()
{
    // view_ is the same window seen as the page's view. MoveSelection and Repaint use it only
    // while it is set.
    listWnd_ = std::make_unique<CVLWnd>(static_cast<VLPage&>(*this));
    view_ = listWnd_.get();
    listWnd_->TakeOver(*this, kVLIdList);
    if (Item(kVLIdList) != nullptr) {
        // Both scroll bars inside the list window's place.
        const ui::Bounds r = Item(kVLIdList)->PixelRect();
        const int t = ui::ScrollBarWindow::Thickness();
        // The vertical bar takes a strip at the right and the horizontal bar a strip at the
        // bottom; the corner between them stays empty. Example: a 500 x 300 place with bars 17
        // thick leaves the rows 483 x 283.
        listWnd_->Move({r.left, r.top, r.left + std::max(r.Width() - t, 1), r.top + std::max(r.Height() - t, 1)});
        vScroll_ = std::make_unique<ui::ScrollBarWindow>();
        vScroll_->Create(*this, ui::SB_VERT, {r.right - t, r.top, r.right, r.top + std::max(r.Height() - t, 1)});
        vScroll_->onScroll = [this](int code, int pos) { OnScrollBar(ui::SB_VERT, code, pos); };
        hScroll_ = std::make_unique<ui::ScrollBarWindow>();
        hScroll_->Create(*this, ui::SB_HORZ, {r.left, r.bottom - t, r.left + std::max(r.Width() - t, 1), r.bottom});
        // Seven horizontal positions, 0..6, the same range OnScrollBar clamps to.
        hScroll_->SetRange(0, 6);
        hScroll_->onScroll = [this](int code, int pos) { OnScrollBar(ui::SB_HORZ, code, pos); };
    }
    // Fonts are set before the header window is made and the widths are counted, since both
    // measure with them.
    listWnd_->SetupFonts(logic_.ColumnCount() > 0);
    if (hasHeader_) {
        headerWnd_ = std::make_unique<CHeaderWnd>(static_cast<VLPage&>(*this), *listWnd_);
        const int x = UnitsToPixelsX(headerRect_.x), y = UnitsToPixelsY(headerRect_.y);
        const ui::Bounds at{x, y, x + UnitsToPixelsX(headerRect_.width), y + UnitsToPixelsY(headerRect_.height)};
        headerWnd_->Create(*this, at, kVLIdHeader);
        ComputeColumnWidths();
    }
    // The rows per page follow what the list window can show, so the logic's page matches the
    // window.
    SetRowsPerPage(listWnd_->RowsFitting());
}

void VL_Object::DropWindows()
{
    // view_ is cleared first, so no call reaches a window that is being destroyed.
    view_ = nullptr;
    listWnd_.reset();
    headerWnd_.reset();
    vScroll_.reset();
    hScroll_.reset();
}

bool VL_Object::OnInitDialog()
{
    // The windows are made before the base class's initialisation, so the list window already
    // holds its place when the dialog sets itself up.
    MakeWindows();
    if (!CMyDialog::OnInitDialog())
        return false;
    PlaceOnScreen();
    // Keys without a marker start at 0 and stay unchanged, because UpdateKeyCaptions skips them.
    for (int i = 0; i < logic_.KeyCount(); ++i)
        logic_.Key(i).markerState = 0;
    for (int i = 0; i < logic_.KeyCount(); ++i)
        if (logic_.Key(i).markerOffset != 0)
            logic_.Key(i).markerState = 0xFF;  // the first look always sets the caption
    UpdateKeyCaptions();
    for (int i = 0; i < logic_.KeyCount(); ++i)
        if (ui::Control* button = Item(kVLIdFirstKey + i))
            button->SetToolTip(logic_.Key(i).tooltip.GetText());
    // Without columns the title line stands above the rows in bold.
    if (!hasHeader_)
        if (ui::Control* titleLine = Item(kVLIdHeader))
            titleLine->SetFontWeight(700);
    if (!searchEnabled && Item(kVLIdSearch) != nullptr)
        EnableItem(kVLIdSearch, false);
    if (hasSearchEdit_ && !searchText_.IsEmpty())
        SetItemText(kVLIdSearch, searchText_.GetText());
    // The page is placed centred on the current row. If it finds the list empty, it shows the
    // notice and sets kVLNothing, so the page is not filled.
    RecomputePage(true);
    if (lastRow >= firstRow && runState_ == kVLRunning) {
        WaitCursorGuard wait;
        logic_.UpdateScrollScale();
        FillPage();
        // FillPage has just read the whole page, so pending repaint requests are dropped instead
        // of read again.
        repaintRow = repaintPage = repaintSelection = false;
        UpdateScrollBars();
        if (Item(kVLIdHeader) != nullptr && !hasHeader_)
            SetItemText(kVLIdHeader, title.GetText());
        if (hasSearchEdit_ && searchEnabled)
            SetFocusTo(kVLIdSearch);
        else
            listWnd_->SetFocus();
        // The toolkit hands the focus to the first tab stop when it activates
        // the window: the list takes it back once the window runs.
        focusRounds_ = 0;
        PostCommand(kFocusAfterShow);
    }
    return false;
}

// Runs after the base class's initialisation, once the window has its real size.
void VL_Object::PlaceOnScreen()
{
    // Centred in the work area of the main window's monitor (else the screen);
    // a dialog wider than the area starts at its left edge, a higher one 8
    // pixels below its top.
    ui::Bounds area;
    ui::Dialog* main = GetMainWindow();
    if (main != nullptr && main->IsWindow())
        area = ui::WorkAreaNear(main->WindowRect());
    else
        area = ui::PrimaryScreenArea();
    const ui::Bounds r = WindowRect();
    // Example: a 1300-pixel-wide dialog in a 1920-pixel area starts 310 pixels from the area's
    // left edge.
    const int x = r.Width() > area.Width() ? area.left : area.left + (area.Width() - r.Width()) / 2;
    const int y = r.Height() > area.Height() ? area.top + 8 : area.top + (area.Height() - r.Height()) / 2;
    MoveWindow(x, y);
}

void VL_Object::OnDestroy() { DropWindows(); }

// --- The page as the list window sees it ---------------------------------------

void VL_Object::BeginPaint()
{
    // painting_ makes ListKey, OnCommand and the horizontal scroll refuse during a paint. The
    // column widths are counted again before each paint.
    painting_ = true;
    ComputeColumnWidths();
}

void VL_Object::EndPaint() { painting_ = false; }

void VL_Object::PageResized(int rows)
{
    // The page is placed again without centring only while the dialog runs and has rows. Otherwise
    // only the count is stored.
    SetRowsPerPage(rows);
    if (runState_ == kVLRunning && lastRow >= firstRow) {
        RecomputePage(false);
        repaintPage = true;
        Repaint();
    }
}

// A clicked row moves the selection like a key would, with the same small-move scrolling.
void VL_Object::ClickRow(uint32_t row) { MoveSelection(int64_t(row) - int64_t(currentRow)); }

void VL_Object::ThumbTo(uint32_t pos)
{
    // The position is stored and then handed to ListKey, so a thumb drag gets the same busy checks
    // as a key.
    SetThumbPosition(pos);
    ListKey(kVLKeyThumb);
}

void VL_Object::DragColumn(int column, int width, bool done) { logic_.DragColumn(column, width, done); }

void VL_Object::UpdateScrollBars()
{
    if (vScroll_) {
        logic_.UpdateScrollScale();
        // The range and position come from the logic's scale, not from row numbers, so long lists
        // still fit the bar's int range.
        vScroll_->SetRange(0, static_cast<int>(logic_.ScrollRange()));
        vScroll_->SetPos(static_cast<int>(logic_.ScrollPos()));
    }
    if (hScroll_)
        hScroll_->SetPos(logic_.HorizontalPosition());
}

void VL_Object::OnScrollBar(int bar, int code, int pos)
{
    if (bar == ui::SB_VERT) {
        // Vertical bar actions are turned into the navigation keys, so they take the ListKey path
        // with its busy checks.
        switch (code) {
            case ui::SB_LINEUP:
                ListKey(38);
                break;
            case ui::SB_LINEDOWN:
                ListKey(40);
                break;
            case ui::SB_PAGEUP:
                ListKey(33);
                break;
            case ui::SB_PAGEDOWN:
                ListKey(34);
                break;
            case ui::SB_TOP:
                ListKey(36);
                break;
            case ui::SB_BOTTOM:
                ListKey(35);
                break;
            case ui::SB_THUMBPOSITION:
                ThumbTo(static_cast<uint32_t>(std::max(pos, 0)));
                break;
            default:
                break;
        }
    } else {
        int target = logic_.HorizontalPosition();
        switch (code) {
            case ui::SB_LINEUP:
            case ui::SB_PAGEUP:
                target -= 1;
                break;
            case ui::SB_LINEDOWN:
            case ui::SB_PAGEDOWN:
                target += 1;
                break;
            case ui::SB_TOP:
                target = 0;
                break;
            case ui::SB_BOTTOM:
                target = 6;
                break;
            case ui::SB_THUMBPOSITION:
                target = pos;
                break;
            default:
                break;
        }
        // Example: SB_BOTTOM gives 6; a line step past either end stays at 0 or 6. While busy, the
        // position is left alone and the bar is set back below.
        target = std::clamp(target, 0, 6);
        if (target != logic_.HorizontalPosition() && !reading_ && !handling_ && !painting_) {
            logic_.SetHorizontalPosition(target);
            repaintPage = true;
            Repaint();
        }
    }
    UpdateScrollBars();
}

intptr_t VL_Object::OnCommand(const ui::Command& command)
{
    const int id = command.id;
    // Answers 1 once the rounds are used up, so a late posted command does nothing.
    if (id == kFocusAfterShow) {
        // Until the window is active the focus is only remembered: set it again
        // at the next rounds until it holds (a few rounds at most), or until
        // the user has pressed a key (the focus may have moved by Tab).
        if (focusRounds_ >= kFocusRounds)
            return 1;
        bool holds;
        if (hasSearchEdit_ && searchEnabled) {
            holds = FocusId() == kVLIdSearch;
            if (!holds)
                SetFocusTo(kVLIdSearch);
        } else {
            holds = listWnd_ && listWnd_->HasFocus();
            if (!holds && listWnd_)
                listWnd_->SetFocus();
        }
        if (!holds && ++focusRounds_ < kFocusRounds)
            PostCommand(kFocusAfterShow);
        return 1;
    }
    // Only the edit's change notice starts a search. It is ignored while rows are read or a key is
    // handled, because SearchAgain writing the edit raises it too.
    if (id == kVLIdSearch) {
        if (command.code == ui::EN_CHANGE && !reading_ && !handling_)
            OnSearchChange();
        return 0;
    }
    // During a paint, a row read or HandleKey, buttons and other commands are swallowed.
    if (painting_ || reading_ || handling_)
        return 1;
    // After a button click the focus goes back to the list, but only if the button still has it.
    auto focusBack = [&](int button) {
        if (listWnd_ && IsWindow() && FocusId() == button)
            listWnd_->SetFocus();
    };
    // Key buttons send their key's code, so a click is the same as pressing the key.
    if (id >= kVLIdFirstKey && id < kVLIdFirstKey + logic_.KeyCount()) {
        ListKey(logic_.Key(id - kVLIdFirstKey).code);
        focusBack(id);
        return 1;
    }
    switch (id) {
        // OK and Cancel go through Enter and Escape, so the dialog always ends through EndWith.
        case ui::IDOK:
            ListKey(13);
            return 1;
        case ui::IDCANCEL:
            ListKey(27);
            return 1;
        case kVLIdReload:
            ListKey(kVLKeyReload);
            focusBack(id);
            return 1;
        case kVLIdFindNext:
            ListKey(114);
            focusBack(id);
            return 1;
        // The refresh runs only outside a database call. The pending count drops by one either
        // way, and never below zero.
        case kVLIdRefreshRequest: {
            base::FrameworkLockGuard lock;
            if (!DatabaseCallActive())
                ListKey(kVLKeyRefresh);
            if (VLSettings().pendingRefreshes > 0)
                --VLSettings().pendingRefreshes;
            return 1;
        }
        case kVLIdCopy:
            CopyToClipboard();
            return 1;
        default:
            return CMyDialog::OnCommand(command);
    }
}

bool VL_Object::PreTranslateKeyDown(const ui::KeyEvent& key)
{
    // From the first key on the focus is where the user puts it.
    focusRounds_ = kFocusRounds;
    // Alt with a letter works a key button or nothing: it never types into
    // the search or the type-ahead.
    if (key.alt && !key.ctrl && key.vk >= 'A' && key.vk <= 'Z') {
        // Alt with a letter is always consumed here, even when no key button matches it.
        ButtonLetterKey(key.vk);
        return true;
    }
    const bool onList = listWnd_ && listWnd_->HasFocus();
    const bool onSearch = key.controlId == kVLIdSearch;
    // Keys on other controls, such as the buttons, keep their normal handling.
    if (!onList && !onSearch)
        return false;
    if (key.vk == 17) {
        controlHeld_ = true;
        return false;
    }
    if (key.vk == 16) {
        shiftHeld_ = true;
        return false;
    }
    if (onList) {
        if (key.vk == 9)
            return false;  // Tab moves the focus
        // Every key on the list except Tab goes to ListKey. Its answer decides whether the key is
        // consumed.
        return ListKey(key.vk, key.ctrl);
    }
    if (reading_ || handling_ || DatabaseCallActive())
        return true;
    // In the search edit, navigation, Enter, Escape and F3 go to the list. Letters and editing
    // keys stay with the edit.
    switch (key.vk) {
        case 33:
        case 34:
        case 35:
        case 36:
        case 38:
        case 40:
        case 13:
        case 27:
            ListKey(key.vk, key.ctrl);
            return true;
        case 114:
            ListKey(114, key.ctrl);
            return true;
        case 45:
            // Insert changes nothing in the edit: it is the list's key (a new
            // record in a record list).
            if (key.shift || key.ctrl)
                return false;
            ListKey(45, key.ctrl);
            return true;
        case 46:
            // Delete edits a search text; with nothing typed it is the list's
            // key (the record list deletes the current record).
            if (key.shift || key.ctrl || !GetItemText(kVLIdSearch).empty())
                return false;
            ListKey(46, key.ctrl);
            return true;
        default:
            // F1, F2 and F4 to F12 reach the list, and the event still goes on (false).
            if (key.vk == 112 || key.vk == 113 || (key.vk >= 115 && key.vk <= 123)) {
                ListKey(key.vk, key.ctrl);
                return false;
            }
            return false;
    }
}

void VL_Object::ButtonLetterKey(int vk)
{
    // Only Alt+S and Alt+F are handled, and only when a key button has the sort or filter code.
    // The first matching button counts.
    const int code = vk == 'S' ? kVLKeySort : vk == 'F' ? kVLKeyFilter : 0;
    for (int i = 0; i < logic_.KeyCount() && code != 0; ++i)
        if (logic_.Key(i).code == code) {
            // As a click on the button: its key; a key button that has the
            // focus gives it back to the list.
            if (!painting_ && !reading_ && !handling_)
                ListKey(code);
            const int focus = IsWindow() ? FocusId() : 0;
            if (listWnd_ && focus >= kVLIdFirstKey && focus < kVLIdFirstKey + logic_.KeyCount())
                listWnd_->SetFocus();
            return;
        }
}

bool VL_Object::PreTranslateKeyUp(const ui::KeyEvent& key)
{
    if (key.vk == 17)
        controlHeld_ = false;
    if (key.vk == 16)
        shiftHeld_ = false;
    return false;
}

bool VL_Object::PreTranslateChar(ui::CharEvent& ch)
{
    // Every character typed while the list has the focus is consumed, even one TypeAhead declines,
    // so nothing reaches the dialog's own handling.
    if (!listWnd_ || !listWnd_->HasFocus())
        return false;
    TypeAhead(ch.ch);
    return true;
}
