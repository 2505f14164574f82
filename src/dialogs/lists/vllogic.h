// The selection list's logic without a window: its constants, columns, keys
// and settings, and the two narrow interfaces between the list and the window
// that shows it. The list knows its window only as a `VLView` (repaint rows,
// move the page, the widths of the font); the window knows the list only as a
// `VLPage` (what to draw, and keys, clicks and drags in).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "base/strings/cstr.h"

namespace dialogs {

// Results of VL_Object::RunModal (and run states after a run).
inline constexpr int kVLChosen = 0;
inline constexpr int kVLCancelled = 1;
inline constexpr int kVLNothing = 2;
inline constexpr int kVLRunning = 3;

// Purposes of VL_Object::GetRowText.
inline constexpr int kVLPurposeDisplay = 0;
inline constexpr int kVLPurposeClipboard = 1;
inline constexpr int kVLPurposeSearch = 2;
inline constexpr int kVLPurposeFindNext = 3;

// Answers of VL_Object::HandleKey.
inline constexpr int kVLKeyNotHandled = 0;
inline constexpr int kVLKeyHandled = 1;
inline constexpr int kVLKeyAsEnter = 2;
inline constexpr int kVLKeyAsEscape = 3;
inline constexpr int kVLKeyRepaintRow = 4;
inline constexpr int kVLKeyRepaintPage = 5;

// Key codes of the list beyond the keyboard's.
inline constexpr int kVLKeyRefresh = 133;
inline constexpr int kVLKeyReload = 134;
inline constexpr int kVLKeyThumb = 135;

// The sort and filter buttons of a record list (F2 and F4); with Alt their
// letters S and F work the button when the list has it.
inline constexpr int kVLKeySort = 113;
inline constexpr int kVLKeyFilter = 115;

// Control ids of the list dialog.
inline constexpr int kVLIdSearch = 50000;
inline constexpr int kVLIdList = 50001;
inline constexpr int kVLIdHeader = 50002;  // the title line in lists without columns
inline constexpr int kVLIdFirstKey = 50003;
inline constexpr int kVLIdReload = 50030;
inline constexpr int kVLIdFindNext = 50031;
inline constexpr int kVLIdRefreshRequest = 50032;
inline constexpr int kVLIdCopy = 50033;

inline constexpr int kVLMaxColumns = 47;
inline constexpr int kVLMaxKeys = 14;
inline constexpr int kVLMaxRowsPerPage = 300;
inline constexpr int kVLCacheBytes = 400;

// One column of a list with columns.
struct VL_Column {
    CStr200 caption;
    // The width in characters as given; pixels once the widths are computed.
    uint16_t width = 0;
    // The caller's remembered pixel width (read at layout, written when the user
    // drags a divider), or null.
    uint16_t* rememberedWidth = nullptr;
    uint8_t rightAligned = 0;
};

// One key of the list: a button in the dialog and a key code.
struct VL_Key {
    int32_t code = 0;
    CStr200 caption;
    CStr200 tooltip;
    // Where the button's marker byte lies: an offset into the table definition of
    // `markerTable` (0: no marker), and what it showed last.
    uint32_t markerOffset = 0;
    uint16_t markerTable = 0;
    uint8_t markerState = 0;
};

// The process-wide list settings; all off unless the application sets them.
struct VL_Settings {
    // A font of the user's: replaces the list font; its colour becomes the text
    // colour of ordinary rows.
    bool hasUserFont = false;
    int userFontHeight = 0;  // LOGFONT height
    int userFontWeight = 400;
    CStr200 userFontFace;
    uint32_t userFontColor = 0;
    uint8_t extraRowHeight = 0;
    uint8_t boldText = 0;  // weight 600 instead of 500
    uint8_t singleClickChooses = 0;
    uint32_t alternateBackground = 0;  // even rows; 0: none
    uint8_t variantSwitch = 0;         // the dialog 310 dialog units lower
    // F9 in the list runs it (not while it runs already).
    std::function<void()> f9Procedure;
    uint8_t f9Running = 0;
    // Refresh requests posted to running lists and not handled yet.
    int32_t pendingRefreshes = 0;
};
VL_Settings& VLSettings();
// Puts the settings back to their start values (tests).
void ResetVLSettings();

// The list's page over its rows, as plain code: which rows the page shows,
// where the selection stands on it, the texts it caches, the columns and their
// widths, the key table, and the scroll positions. The rows' range and the
// current row belong to the list (its row source sets them); the page works on
// them by reference. It reads no row itself: the list reads the rows it names.
class VLLogic {
public:
    VLLogic(uint32_t& firstRow, uint32_t& lastRow, uint32_t& currentRow);

    uint32_t RowCount() const { return last_ >= first_ ? last_ - first_ + 1 : 0; }
    bool HasRows() const { return last_ >= first_; }

    // --- The page ------------------------------------------------------------
    uint32_t PageTop() const { return pageTop_; }
    uint32_t SelectionOffset() const { return selectionOffset_; }
    int RowsPerPage() const { return rowsPerPage_; }
    void SetRowsPerPage(int rows);
    // Whether `row` is on the page.
    bool OnPage(uint32_t row) const;
    // The page ends at or before the last row.
    uint32_t PageBottom() const;
    // Keeps the page inside the rows and, with more rows than fit, full.
    void LimitPageTop();
    // The current row clamped into the rows and the page set around it (the
    // selection in the middle with `centre`); answers whether the page, the
    // current row or its place on the page changed. Needs rows.
    bool Recompute(bool centre);
    // The current row moved by `delta` within the rows, the page following it:
    // answers how many rows the page top moved (0: the page stays), or
    // `kNoMove` when the current row stays.
    static constexpr int64_t kNoMove = std::numeric_limits<int64_t>::min();
    int64_t Move(int64_t delta);
    // After a row source set the current row: when it is on the page, the
    // selection's place follows it.
    void FollowCurrent();

    // --- The cache of the page's texts ----------------------------------------
    const char* CachedRow(int k) const;
    // Keeps `text` as page row k (cut to the entry).
    void StoreRow(int k, const char* text, size_t length);
    // The page moved by `shift` rows (|shift| < rows per page): the entries
    // that stay on the page move with it.
    void ShiftCache(int64_t shift);

    // --- The scroll bars -------------------------------------------------------
    // The vertical bar counts rows in steps of the scale (a range up to 32,000).
    uint32_t ScrollScale() const { return scrollScale_; }
    void UpdateScrollScale() { scrollScale_ = RowCount() / 32000 + 1; }
    uint32_t ScrollRange() const { return HasRows() ? (last_ - first_) / scrollScale_ : 0; }
    uint32_t ScrollPos() const { return cur_ >= first_ ? (cur_ - first_) / scrollScale_ : 0; }
    void SetThumbPosition(uint32_t pos) { thumbPos_ = pos; }
    // The row the thumb stands for.
    uint32_t ThumbRow() const;
    // The horizontal position, 0..6, and its offset in pixels.
    int HorizontalPosition() const { return horizontalPos_; }
    // Answers whether it changed.
    bool SetHorizontalPosition(int pos);
    int HorizontalOffset() const { return horizontalPos_ * (columnCount_ > 0 ? 300 : 70); }

    // --- Columns -------------------------------------------------------------
    void AddColumn(const char* caption, uint16_t widthChars, uint16_t* rememberedWidth, bool rightAligned);
    void ClearColumns();
    int ColumnCount() const { return columnCount_; }
    const VL_Column& Column(int i) const { return columns_[i]; }
    // The widths in pixels from the widths in characters, once, for a font
    // whose "X" and "i" are that wide (a remembered width wins).
    void ComputeColumnWidths(int widthX, int widthI);
    // A divider dragged: the column's width in pixels; `done` writes every
    // column's width to where it is remembered.
    void DragColumn(int column, int width, bool done);

    // --- Keys ------------------------------------------------------------------
    // Adds, redefines or removes a key (see VL_Object::Set_Proc).
    int SetKey(int32_t key, const char* caption, const char* tooltip, uint32_t markerOffset, uint16_t markerTable);
    int KeyCount() const { return keyCount_; }
    VL_Key& Key(int slot) { return keys_[slot]; }
    const VL_Key& Key(int slot) const { return keys_[slot]; }

private:
    uint32_t& first_;
    uint32_t& last_;
    uint32_t& cur_;
    uint32_t pageTop_ = 1;
    uint32_t selectionOffset_ = 0;
    int rowsPerPage_ = 20;
    uint32_t scrollScale_ = 1;
    uint32_t thumbPos_ = 0;
    int horizontalPos_ = 0;
    std::unique_ptr<char[]> cache_;  // 300 entries of 400 bytes
    VL_Column columns_[kVLMaxColumns];
    int columnCount_ = 0;
    bool widthsComputed_ = false;
    VL_Key keys_[kVLMaxKeys];
    int keyCount_ = 2;
};

// What the list asks of the window that shows its page.
class VLView {
public:
    // The whole page, and one row when it is on the page.
    virtual void InvalidatePage() = 0;
    virtual void InvalidateRow(uint32_t row) = 0;
    // The page moved down (n > 0) or up by n rows.
    virtual void ScrollRows(int n) = 0;
    // The row last drawn selected (0: none).
    virtual uint32_t LastSelectedRow() const = 0;
    // The widths of "X" and "i" in the list font, in pixels.
    virtual int WidthX() const = 0;
    virtual int WidthI() const = 0;

protected:
    ~VLView() = default;
};

// What the window asks of the list: the page to draw, and keys, clicks and
// drags in.
class VLPage {
public:
    virtual uint32_t FirstRow() const = 0;
    virtual uint32_t LastRow() const = 0;
    virtual uint32_t CurrentRow() const = 0;
    virtual uint32_t PageTop() const = 0;
    virtual int RowsPerPage() const = 0;
    // The cached text of page row k, as read for display.
    virtual const char* CachedRow(int k) const = 0;
    virtual int ColumnCount() const = 0;
    virtual const VL_Column& Column(int i) const = 0;
    // The horizontal scroll in pixels.
    virtual int HorizontalOffset() const = 0;

    // Around the window's painting: the column widths are computed before it,
    // and keys wait while it paints.
    virtual void BeginPaint() = 0;
    virtual void EndPaint() = 0;
    // The pixel widths of the columns, when they are not computed yet.
    virtual void NeedColumnWidths() = 0;
    // The window's height now holds `rows` rows.
    virtual void PageResized(int rows) = 0;
    // A key, as the list's own key table takes it (see VL_Object::ListKey).
    virtual bool ListKey(int key, bool ctrl = false) = 0;
    // A click on a row of the page.
    virtual void ClickRow(uint32_t row) = 0;
    // The vertical thumb let go at `pos`.
    virtual void ThumbTo(uint32_t pos) = 0;
    // A column divider dragged to `width` pixels; `done` when it is let go,
    // when the widths are remembered.
    virtual void DragColumn(int column, int width, bool done) = 0;

protected:
    ~VLPage() = default;
};

}  // namespace dialogs
