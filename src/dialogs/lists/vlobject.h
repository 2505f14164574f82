// The selection list: a modal dialog over a long list of rows that the user moves
// through with keys, mouse, scroll bar and an incremental search, and that ends
// with a chosen row (0), a cancel (1) or nothing to choose (2).
//
// The rows do not live in the list. A row source derives from `VL_Object` and
// answers the text of row n (`GetRowText`) whenever the list needs it; the list
// keeps only the texts of the visible page. The list logic (moving, paging,
// searching, find-next, type-ahead, key dispatch, copying) works without a
// window as well, so that it can be driven and checked as plain code; the dialog
// of `RunModal` adds the list window that paints the page from that cache.
// The page itself (windowing, cache, columns, keys, scroll positions) is the
// plain `dialogs::VLLogic` of vllogic.h, which the list owns; the window sees
// the list only as a `dialogs::VLPage`, the list the window only as a
// `dialogs::VLView`.
//
// Row texts are CP1252 and may carry the in-band row format of vlrowformat.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/strings/cstr.h"
#include "dialogs/lists/vllogic.h"
#include "dialogs/mydialog.h"

class CVLWnd;
class CHeaderWnd;
namespace ui {
class ScrollBarWindow;
}

namespace dialogs {

struct VLDialogLayout;

// The hint of the running list (VL_Object::RunModal), 0 outside a run.
int32_t VLRunHint();

}  // namespace dialogs

class VL_Object : public CMyDialog, private dialogs::VLPage {
public:
    VL_Object();
    ~VL_Object() override;

    // --- What a row source supplies ---------------------------------------
    // Row `row`'s text for a purpose (dialogs::kVLPurpose...).
    virtual void GetRowText(CStr1000& out, uint32_t row, int purpose) = 0;
    // The row where the incremental search for `text` (the search text folded
    // as the rows are compared) would land, when the source can find it from
    // its own order (inside the data access); false:
    // the list searches the rows alone. The list reads the row and the one
    // above it and keeps its own answer when they do not agree.
    virtual bool SearchHint(const char* text, uint32_t& row);
    // A key before the list handles it; `currentRow` may be changed. Answers
    // one of dialogs::kVLKey... (default: not handled).
    virtual int HandleKey(int key, uint32_t* currentRow);
    // Around every batch of row reads the list makes; never nested.
    virtual void BeginDataAccess();
    virtual void EndDataAccess();
    // Recounts the rows (reload key 134).
    virtual void Reload();

    // --- Set-up -------------------------------------------------------------
    // Adds, redefines or removes a key (see vlobject.cpp); answers the slot of a
    // key it added, else -1.
    int Set_Proc(int32_t key, const char* caption, const char* tooltip, uint32_t markerOffset = 0,
                 uint16_t markerTable = 0);
    // Appends a column while fewer than 47 exist.
    void AddColumn(const char* caption, uint16_t widthChars, uint16_t* rememberedWidth = nullptr,
                   bool rightAligned = false);
    void ClearColumns();

    // Runs the list: dialogs::kVLChosen (the current row is the chosen one),
    // kVLCancelled or kVLNothing (no rows, or the dialog could not be built).
    int RunModal(int32_t hint = 0);

    // Settings a row source sets before the run.
    CStr200 title;
    CStr200 caption;
    uint32_t firstRow = 1;
    uint32_t lastRow = 0;
    uint32_t currentRow = 1;
    uint8_t sizeClass = 255;  // the largest size class the dialog may take
    uint8_t searchEnabled = 1;
    uint8_t searchShown = 1;
    uint8_t searchSkip = 0;  // leading characters of a row the search ignores
    // While the search compares rows: how many leading characters of a row's
    // search text decide the comparison (0: not searching). A row source may
    // stop its text there.
    uint16_t SearchReach() const { return searchReach_; }
    uint8_t reloadButton = 0;

    // State.
    int32_t RunState() const { return runState_; }
    uint32_t RowCount() const { return lastRow >= firstRow ? lastRow - firstRow + 1 : 0; }
    int ColumnCount() const override { return logic_.ColumnCount(); }
    const dialogs::VL_Column& Column(int i) const override { return logic_.Column(i); }
    int KeyCount() const { return logic_.KeyCount(); }
    const dialogs::VL_Key& Key(int slot) const { return logic_.Key(slot); }
    const CStr200& SearchText() const { return searchText_; }

    // --- The list logic (also without a window) -----------------------------
    uint32_t PageTop() const override { return logic_.PageTop(); }
    // The current row's distance from the page top.
    uint32_t SelectionOffset() const { return logic_.SelectionOffset(); }
    int RowsPerPage() const override { return logic_.RowsPerPage(); }
    // Rows per page, 1..300 (the list window sets it from its height).
    void SetRowsPerPage(int rows) { logic_.SetRowsPerPage(rows); }
    // The cached text of page row k (row page top + k), as read for display.
    const char* CachedRow(int k) const override { return logic_.CachedRow(k); }

    // A key (virtual-key code or one of the list's own codes) as the list window
    // takes it: offered to the row source, then the list's own key table.
    // Answers whether the list took it; a key it does not know (a letter, a
    // digit) stays for the type-ahead, which the typed character drives.
    bool ListKey(int key, bool ctrl = false) override;
    // A typed character (CP1252) as the list window takes it: the type-ahead.
    // Answers whether it was one the type-ahead takes.
    bool TypeAhead(unsigned char ch);
    // Moves the selection by a signed number of rows.
    void MoveSelection(int64_t delta);
    // The move from the current row to the first row whose folded key starts
    // with the search text (or to where it would sort).
    int64_t SearchRow();
    // Sets the search text and searches.
    void SetSearchText(const char* text);
    // From the row after the current on, wrapping, the first row that contains
    // the search text; beeps and stays when none.
    void FindNext();
    // Recomputes the page top and the selection offset; shows the empty-list box
    // when there are no rows.
    void RecomputePage(bool centre);
    // Reads the visible rows into the cache (inside the data access).
    void FillPage();
    // The text copied to the clipboard by CopyToClipboard.
    std::string ClipboardText();
    // Copies every row to the clipboard and reports it in a box; false on failure.
    bool CopyToClipboard();
    // Sets the position of the vertical scroll thumb for key 135.
    void SetThumbPosition(uint32_t pos) { logic_.SetThumbPosition(pos); }
    uint32_t ScrollScale() const { return logic_.ScrollScale(); }
    int HorizontalPosition() const { return logic_.HorizontalPosition(); }
    // Whether the list window must repaint: the current row, the page, the moved
    // selection; cleared by the window when it painted.
    bool repaintRow = false;
    bool repaintPage = false;
    bool repaintSelection = false;

protected:
    bool OnInitDialog() override;
    intptr_t OnCommand(const ui::Command& command) override;
    bool PreTranslateKeyDown(const ui::KeyEvent& key) override;
    bool PreTranslateKeyUp(const ui::KeyEvent& key) override;
    bool PreTranslateChar(ui::CharEvent& ch) override;
    void OnDestroy() override;

private:
    uint16_t searchReach_ = 0;
    // Alt with a key button's letter (S sort, F filter): the button's key.
    void ButtonLetterKey(int vk);

    // The page as the list window sees it.
    uint32_t FirstRow() const override { return firstRow; }
    uint32_t LastRow() const override { return lastRow; }
    uint32_t CurrentRow() const override { return currentRow; }
    void BeginPaint() override;
    void EndPaint() override;
    void NeedColumnWidths() override { ComputeColumnWidths(); }
    void ComputeColumnWidths();
    void PageResized(int rows) override;
    void ClickRow(uint32_t row) override;
    void ThumbTo(uint32_t pos) override;
    void DragColumn(int column, int width, bool done) override;

    // The row text for the list itself (guards for busy and database calls).
    void GetRowTextGuarded(CStr1000& out, uint32_t row, int purpose);
    // The dispatch to the row source: answers whether the key was handled;
    // `key` may be turned into Enter or Escape.
    bool DispatchKey(int& key);
    void OpenAccess(bool& opened);
    void CloseAccess(bool opened);
    void Repaint();
    void UpdateKeyCaptions();
    void SearchAgain();
    void OnSearchChange();
    void EndWith(int code);
    // The keys of ListKey that do more than a move: backspace in the search
    // text, the application's F9 procedure, the reload.
    void DropLastSearchCharacter();
    void RunF9Procedure();
    void ReloadRows();
    void ReadCache(int k);
    // Reads the rows the page uncovered when it moved by `shift` rows.
    void ReadUncovered(int64_t shift);
    // Puts the dialog where the list shows: centred in the work area.
    void PlaceOnScreen();
    // The horizontal scroll in pixels.
    int HorizontalOffset() const override { return logic_.HorizontalOffset(); }

    int32_t runState_ = -1;
    // The page, its cache, the columns and the keys (over the rows above).
    dialogs::VLLogic logic_{firstRow, lastRow, currentRow};
    uint8_t reading_ = 0;
    uint8_t handling_ = 0;
    uint8_t dataAccessOpen_ = 0;
    uint8_t dispatching_ = 0;
    CStr200 searchText_;
    bool controlHeld_ = false;
    bool shiftHeld_ = false;
    int focusRounds_ = 0;
    bool painting_ = false;

    // The window that shows the page, while the dialog runs.
    dialogs::VLView* view_ = nullptr;
    std::unique_ptr<CVLWnd> listWnd_;
    std::unique_ptr<CHeaderWnd> headerWnd_;
    std::unique_ptr<ui::ScrollBarWindow> vScroll_;
    std::unique_ptr<ui::ScrollBarWindow> hScroll_;
    // Makes the dialog's description for a layout (the search line, the title
    // or the header's place, the list, the key buttons); false, reported, when
    // it cannot be made.
    bool MakeDescription(const dialogs::VLDialogLayout& layout);
    // Makes the list window, its scroll bars and the header in the dialog.
    void MakeWindows();
    void DropWindows();
    void UpdateScrollBars();
    void OnScrollBar(int bar, int code, int pos);
    bool hasSearchEdit_ = false;
    bool hasHeader_ = false;
    struct {
        int x = 0, width = 0, y = 0, height = 0;
    } headerRect_;
};
