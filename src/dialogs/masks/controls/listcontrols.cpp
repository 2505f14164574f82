/*
 * Provides the helpers and control wrappers that draw and drive the list-like controls of a mask
 * dialog. Free functions in the dialogs namespace handle the in-band row format: they strip
 * leading "~" colour codes, split rows at TABs, read a cell's leading marker byte, pick colours,
 * cut texts with dots, map keys and the wheel to rows or button numbers, lay out list box tab
 * columns and filter dropped paths. CListViewEx and CDlgListBox install row painters that use
 * these helpers. CListViewEx also rebuilds its rows from the field's row-text callback after a
 * file drop and turns keys into posted commands 40139 + n. CDlgTreeClass fills a tree from a
 * MaskTreeElement vector and toggles check images while writing flag bytes into the main table's
 * record; CDlgGroupBox paints a group frame. Each handler a wrapper installs captures a weak_ptr
 * to life_ and does nothing once that has expired.
 */
#include "dialogs/masks/controls/listcontrols.h"

#include <algorithm>
#include <cstring>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "base/strings/fold.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "platform/byteorder.h"
#include "platform/files/file.h"
#include "storage/dictionary/catalogue.h"
#include "tables/open/open.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/views.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_template.h"
#include "ui/paint/draw.h"

using namespace dialogs;
using ui::COLORREF;
using ui::RGB;

namespace {

// The system's colours the rows are drawn with.
constexpr COLORREF kHighlight = RGB(0, 120, 215);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);
constexpr COLORREF kGreyText = RGB(109, 109, 109);
constexpr COLORREF kWindow = RGB(255, 255, 255);
constexpr COLORREF kWindowText = RGB(0, 0, 0);

// A list view shows its selection also without the focus.
constexpr uint32_t kShowSelectionAlways = 0x8;

using tables::DbActive;

// The tab stops of a list box row, dialog units.
constexpr int kBoxStops[7] = {39, 51, 119, 149, 178, 201, 240};

}  // namespace

namespace dialogs {

// Consumes every leading two-byte "~" pair, and a later known letter overrides an earlier one:
// "~G~Fabc" gives code 2 and rest "abc". An unknown letter is removed but leaves the code as it
// was, and a lone trailing "~" stays in rest.
RowColour ParseRowColour(std::string_view text)
{
    RowColour r;
    while (text.size() >= 2 && text[0] == '~') {
        switch (text[1]) {
            case 'A':
                r.code = 5;
                break;
            case 'B':
                r.code = 3;
                break;
            case 'F':
                r.code = 2;
                break;
            case 'G':
                r.code = 1;
                break;
            case 'L':
                r.code = 4;
                break;
            case 'N':
                r.code = 6;
                break;
            default:
                break;
        }
        text.remove_prefix(2);
    }
    r.rest = text;
    return r;
}

// Code 4 and any unknown code fall to the default window or highlight text colours; code 6 keeps
// the same colour whether selected or not.
COLORREF RowTextColour(uint8_t code, bool selected)
{
    switch (code) {
        case 1:
            return selected ? RGB(80, 255, 80) : RGB(20, 180, 20);
        case 2:
            return selected ? RGB(255, 160, 160) : RGB(200, 0, 0);
        case 3:
            return selected ? RGB(200, 230, 255) : RGB(0, 0, 255);
        case 5:
            return selected ? RGB(255, 210, 50) : RGB(230, 160, 0);
        case 6:
            return RGB(167, 173, 111);
        default:
            return selected ? kHighlightText : kWindowText;
    }
}

// Marker 5 is the same orange in every state; marker 1 is yellow when unselected; every other
// marker (0, 2 to 4) is red when unselected. Selected cells differ by whether the list has the
// focus.
COLORREF MarkedCellColour(uint8_t marker, bool selected, bool focusHighlighted)
{
    if (marker == 5)
        return RGB(230, 160, 0);
    if (marker == 1)
        return !selected ? RGB(255, 255, 0) : focusHighlighted ? RGB(128, 128, 255) : RGB(200, 200, 200);
    return !selected ? RGB(255, 0, 0) : focusHighlighted ? RGB(200, 100, 128) : RGB(200, 100, 100);
}

// Selected marked cells always get black text; in rows with code 5 or 6 every marker but 1 gets
// dark grey, so the text stays readable on the red fill.
COLORREF MarkedCellTextColour(uint8_t marker, bool selected, uint8_t rowCode, COLORREF rowText)
{
    if (selected)
        return RGB(0, 0, 0);
    if (marker != 1 && (rowCode == 5 || rowCode == 6))
        return RGB(50, 50, 50);
    return rowText;
}

// Only a first byte of 0 to 5 counts as a marker and is removed, a NUL included; otherwise marker
// keeps the Cell default and the text is the whole cell.
Cell SplitMarker(std::string_view cell)
{
    Cell c;
    c.text = cell;
    if (!cell.empty() && static_cast<unsigned char>(cell[0]) <= 5) {
        c.marker = static_cast<unsigned char>(cell[0]);
        c.text.remove_prefix(1);
    }
    return c;
}

// Always returns at least one cell: "" gives one empty cell and "a\tb\t" gives "a", "b", "". The
// views point into `text`, which must outlive the vector.
std::vector<std::string_view> SplitRow(std::string_view text)
{
    std::vector<std::string_view> cells;
    size_t from = 0;
    for (;;) {
        const size_t tab = text.find('\t', from);
        cells.push_back(text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos)
            break;
        from = tab + 1;
    }
    return cells;
}

// Returns a button number to post, 0 for a key that is consumed without effect, or -1 for a key
// left to the base control. Button n is read from listButtons[n - 1].
int ListKeyButton(const Maskenfeld& f, int vk, bool ctrl, bool f4Bound)
{
    auto further = [&f](int n) { return static_cast<int>(f.listButtons[n - 1]); };
    // Space, and F4 when the mask has not bound it, open the field's own list procedure; a
    // read-only field gets 0, so the key is swallowed.
    if (vk == ui::VK_SPACE || (vk == ui::VK_F4 && !f4Bound))
        return (f.options & kOptReadOnly) ? 0 : static_cast<int>(f.listProc);
    switch (vk) {
        case ui::VK_INSERT:
            return further(1);
        case ui::VK_DELETE:
            return further(2);
        // The letters are compared without Ctrl, so plain C, K, V and E keys also pick buttons 5
        // and 6.
        case 'C':
        case 'K':
            return further(5);
        case 'V':
        case 'E':
            return further(6);
        default:
            break;
    }
    // Ctrl with Left or Up picks button 3; Ctrl with Right or Down picks button 4.
    if (ctrl && (vk == ui::VK_LEFT || vk == ui::VK_UP))
        return further(3);
    if (ctrl && (vk == ui::VK_RIGHT || vk == ui::VK_DOWN))
        return further(4);
    return -1;
}

// Returns the text unchanged when it fits. Otherwise it drops dots from "..." until the dots alone
// fit, which may leave none, then binary-searches the longest prefix whose width is at most the
// room left. For example, width 50 and "..." at 9 px leave 41 px for the prefix. The search
// assumes widths grow with length.
std::string EllipsisText(std::string_view text, int width, const std::function<int(std::string_view)>& measure)
{
    if (measure(text) <= width)
        return std::string(text);
    std::string_view dots = "...";
    while (!dots.empty() && measure(dots) > width)
        dots.remove_suffix(1);
    const int room = width - measure(dots);
    // The longest beginning that fits with the dots.
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // Rounding mid up makes `lo = mid` always advance, so the search ends.
        const size_t mid = (lo + hi + 1) / 2;
        if (measure(text.substr(0, mid)) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return std::string(text.substr(0, lo)) + std::string(dots);
}

// A delta of 0 or below moves to the next row, and with nothing selected to row 0 if there is one;
// a positive delta moves to the previous row. -1 means the selection stays: past the last row,
// above row 0, or an empty list.
int WheelRow(int selected, int count, int delta)
{
    if (delta <= 0) {
        if (selected < 0)
            return count > 0 ? 0 : -1;
        return selected + 1 < count ? selected + 1 : -1;
    }
    return selected > 0 ? selected - 1 : -1;
}

// Cuts the row at its TABs into at most 8 columns. Column k spans from stop k-1 to stop k minus 2
// px, with dialog units converted as units*baseUnitX/4; the first column starts at 0 and the
// eighth runs to itemRight and takes any further TABs. With baseUnitX 8, column 1 spans 78..100. A
// row with fewer TABs yields fewer columns.
std::vector<BoxColumn> ListBoxColumns(std::string_view text, int itemRight, int baseUnitX)
{
    std::vector<BoxColumn> columns;
    auto px = [baseUnitX](int units) { return units * baseUnitX / 4; };
    size_t from = 0;
    for (int k = 0; k < 8; ++k) {
        BoxColumn c;
        // Columns past a narrow item's right edge keep to it (empty).
        const int right = std::max(0, itemRight);
        c.left = std::min(k == 0 ? 0 : px(kBoxStops[k - 1]), right);
        c.right = std::max(c.left, std::min(k == 7 ? itemRight : px(kBoxStops[k]) - 2, right));
        const size_t tab = k == 7 ? std::string_view::npos : text.find('\t', from);
        c.text = std::string(text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        columns.push_back(std::move(c));
        if (tab == std::string_view::npos)
            break;
        from = tab + 1;
    }
    return columns;
}

// Returns kDropKindFolder for a folder when kDropFolders is set, kDropKindFile for an accepted
// regular file, and 0 for everything else.
int32_t DropKind(std::string_view path, uint32_t flags, std::string_view extension)
{
    const platform::FileKind kind = platform::GetFileKind(path);
    if (kind == platform::FileKind::kFolder)
        return (flags & kDropFolders) ? kDropKindFolder : 0;
    if (kind != platform::FileKind::kRegular || !(flags & kDropFiles))
        return 0;
    // The extension is taken from the last dot, the dot included, so `extension` must carry the
    // dot too. A dot before the last slash, as in "a.b\file", means the path has no extension. The
    // comparison ignores case.
    if (flags & kDropOnlyExtension) {
        const size_t slash = path.find_last_of("/\\");
        const size_t dot = path.rfind('.');
        if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
            return 0;
        const std::string_view ext = path.substr(dot);
        if (ext.size() != extension.size())
            return 0;
        for (size_t i = 0; i < ext.size(); ++i)
            if (ToUpperAnsi(static_cast<unsigned char>(ext[i])) !=
                ToUpperAnsi(static_cast<unsigned char>(extension[i])))
                return 0;
    }
    return kDropKindFile;
}

}  // namespace dialogs

// ---- CListViewEx -------------------------------------------------------------------

CListViewEx::CListViewEx(CMaskDialog* owner_, Maskenfeld* field_, uint8_t inputClass_, uint16_t fieldIndex_)
    : CDlgControl(owner_, field_, inputClass_, fieldIndex_)
{
    list = 1;
}

CListViewEx::~CListViewEx() = default;

ui::ListView* CListViewEx::View() const { return dynamic_cast<ui::ListView*>(Window()); }

// Attaching null detaches and installs nothing. The drop handler is set only when the field has a
// drop procedure or the DROPFILES option, so other views never receive drops.
void CListViewEx::AttachView(ui::ListView* view)
{
    Attach(view);
    if (!view)
        return;
    // The window may outlive the wrapper (its dialog deletes the wrappers
    // after each run): the handlers check that it is still there.
    const std::weak_ptr<int> life = life_;
    view->SetRowPainter([this, life](ui::DeviceContext& dc, const ui::ListRowPaint& row) {
        if (!life.expired())
            DrawItem(dc, row);
    });
    view->SetWheelHandler([this, life](int delta) { return !life.expired() && OnWheel(delta) != 0; });
    if (field && (field->dropFilesProc || (field->options & kOptDROPFILES)))
        view->SetDropHandler([this, life](const std::vector<std::string>& paths) {
            if (!life.expired())
                OnDropFiles(paths);
        });
}

// Stores the Shift and Ctrl states for later use. The mask hook gets the key, a repeat value of 2
// or 1 and flags with Shift in bit 0, Ctrl in bit 1 and Alt in bit 2. A non-zero answer consumes
// the key before any list handling.
bool CListViewEx::OnKeyDown(const ui::KeyEvent& k)
{
    shiftDown = k.shift ? 1 : 0;
    ctrlDown = k.ctrl ? 1 : 0;
    // The mask's key hook, directly.
    if (owner && owner->mask) {
        // Made current before the hook runs, so the hook acts on this dialog.
        CMaskDialog::SetCurrent(owner);
        const uint32_t flags = (k.shift ? 1u : 0u) | (k.ctrl ? 2u : 0u) | (k.alt ? 4u : 0u);
        if (owner->mask->OnKeyDown(static_cast<uint32_t>(k.vk), k.repeat ? 2u : 1u, flags) != 0)
            return true;
    }
    // functionKeys[3] is the binding looked up for F4; a bound F4 is left to the mask rather than
    // opening the list.
    const bool f4Bound = owner && owner->mask && owner->mask->functionKeys[3] != 0;
    const int n = field ? ListKeyButton(*field, k.vk, k.ctrl, f4Bound) : -1;
    if (n < 0)
        return CDlgControl::OnKeyDown(k);
    // Button n is posted as command 40139 + n, so button 3 gives 40142. An n of 0 consumes the key
    // without posting anything.
    if (n >= 1 && n <= 40440)
        Post(40139 + n, false);
    return true;
}

void CListViewEx::OnSetFocus()
{
    shiftDown = 0;
    if (CMaskDialog* target = TargetDialog())
        target->focusControl = Window();
}

// Always reports the wheel as handled, even with no view, so the view never scrolls on its own;
// the selection moves one row as WheelRow decides.
intptr_t CListViewEx::OnWheel(int delta)
{
    ui::ListView* view = View();
    if (!view)
        return 1;
    const int row = WheelRow(view->SelectedItem(), view->ItemCount(), delta);
    if (row >= 0)
        view->SelectItem(row);
    return 1;
}

// The row count is the field's value read as a little-endian 16- or 32-bit number, chosen by the
// field definition's length; any other length, a missing definition or a missing value gives 0.
uint32_t CListViewEx::RowCount() const
{
    if (!field)
        return 0;
    const FeldDef* d = FieldDefOf(*field);
    const uint8_t* v = FieldValue(*field);
    if (!d || !v)
        return 0;
    if (d->length == 2)
        return platform::LoadLE16(v);
    if (d->length == 4)
        return platform::LoadLE32(v);
    return 0;
}

// Each dropped path is classified on its own, and paths with kind 0 are skipped. With
// kDropToCallback the path goes only to dropCallback, if one is set, and the field's procedure is
// not called.
void CListViewEx::OnDropFiles(const std::vector<std::string>& paths)
{
    if (!field)
        return;
    for (const std::string& path : paths) {
        // Paths are taken whole, however long.
        int32_t kind = DropKind(path, dropFlags, extension);
        if (kind == 0)
            continue;
        if (dropFlags & kDropToCallback) {
            if (dropCallback)
                dropCallback(path.c_str(), View(), path.c_str(), &kind);
            continue;
        }
        if (!field->dropFilesProc)
            continue;
        const FeldDef* d = FieldDefOf(*field);
        // The count is read before the procedure runs, so RebuildRows can tell rows to update from
        // rows to insert.
        const uint32_t oldCount = d && (d->length == 2 || d->length == 4) ? RowCount() : 0;
        int32_t firstChanged = 0;
        const int32_t answer = reinterpret_cast<MaskDropFilesProc>(field->dropFilesProc)(path.c_str(), &firstChanged);
        // Answer 1 rebuilds from the row the procedure reports, answer 2 stops the remaining
        // paths, and any other answer goes on to the next path.
        if (answer == 1)
            RebuildRows(firstChanged, oldCount);
        else if (answer == 2)
            break;
    }
}

// Requires the field's listView flag. The procedure first trims trailing items down to the new
// count, then refills every row from max(0, firstChanged). Rows that existed before are updated
// and the rest are inserted: with old count 5, new count 7 and firstChanged 3, rows 3 and 4 are
// updated and rows 5 and 6 are inserted.
void CListViewEx::RebuildRows(int firstChanged, uint32_t oldCount)
{
    ui::ListView* view = View();
    if (!view || !field || !field->listView)
        return;
    const uint32_t count = RowCount();
    while (view->ItemCount() > static_cast<int>(count))
        view->DeleteItem(view->ItemCount() - 1);
    const int columns = std::max(1, view->ColumnCount());
    CStr1000 text;
    for (uint32_t r = static_cast<uint32_t>(std::max(0, firstChanged)); r < count; ++r) {
        text.Clear();
        // Without a row-text procedure each row gets an empty text.
        if (field->rowTextProc)
            reinterpret_cast<MaskRowTextProc>(field->rowTextProc)(text, static_cast<int32_t>(r));
        if (r < oldCount && static_cast<int>(r) < view->ItemCount())
            UpdateRow(static_cast<int>(r), columns, text.GetText());
        else
            InsertRow(static_cast<int>(r), columns, text.GetText());
    }
    view->SelectItem(firstChanged);
    // The lock fields are evaluated with the count capped at 0xFFFF to fit the 16-bit argument.
    if (owner)
        owner->EvaluateLockFields(fieldIndex, static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)));
}

// The colour codes are stripped from the label. The code is stored as item data only when it is
// non-zero, and the other columns are set to empty.
void CListViewEx::InsertRow(int row, int columns, std::string_view text)
{
    ui::ListView* view = View();
    if (!view)
        return;
    const RowColour rc = ParseRowColour(text);
    const int at = view->InsertItem(row, rc.rest);
    if (at < 0)
        return;
    if (rc.code)
        view->SetItemData(at, rc.code);
    for (int c = 1; c < columns; ++c)
        view->SetItemText(at, c, "");
}

// Unlike InsertRow, this always writes the item data. A row that lost its code gets 0, which also
// clears the fill bits that DrawItem reads from bits 4 to 7.
void CListViewEx::UpdateRow(int row, int columns, std::string_view text)
{
    ui::ListView* view = View();
    if (!view)
        return;
    const RowColour rc = ParseRowColour(text);
    view->SetItemText(row, 0, rc.rest);
    view->SetItemData(row, rc.code);
    for (int c = 1; c < columns; ++c)
        view->SetItemText(row, c, "");
}

// A row counts as selected only when it has the focus or the view style shows the selection
// always. The low nibble of the item data is the row code, and a next nibble of 1 fills the row
// yellow. The text is cut at 1000 bytes before it is split at TABs, and the margin is the width of
// two spaces.
void CListViewEx::DrawItem(ui::DeviceContext& dc, const ui::ListRowPaint& row)
{
    ui::ListView* view = View();
    if (!view)
        return;
    dc.Save();
    const bool showAlways = (view->Style() & kShowSelectionAlways) != 0;
    const bool selected = row.selected && (row.focused || showAlways);
    const bool focusHighlighted = selected && row.focused;
    const uint32_t data = view->ItemData(row.row);
    const uint8_t code = static_cast<uint8_t>(data & 0xF);
    const std::string text = row.text.substr(0, 1000);
    const std::vector<std::string_view> cells = SplitRow(text);
    const int margin = 2 * dc.TextWidth(" ");
    const COLORREF rowText = RowTextColour(code, selected);
    auto measure = [&dc](std::string_view t) { return dc.TextWidth(t); };

    // The state image at the row's left edge, then the small icon; the label
    // follows them.
    const int stateWidth = row.stateImage > 0 ? view->ImageWidth(ui::ListView::kStateImages) : 0;
    const int iconWidth = row.icon >= 0 ? view->ImageWidth(ui::ListView::kSmallIcons) : 0;
    // The label start is capped at the row's right edge, so a narrow row never gets a fill
    // rectangle that runs backwards.
    const int labelLeft = std::min(row.right, row.left + stateWidth + iconWidth);

    // The fill, from the label to the row's right edge.
    COLORREF fill = kWindow;
    // The yellow fill overrides the selection colours, so a marked row looks the same selected or
    // not.
    if (((data >> 4) & 0xF) == 1)
        fill = RGB(255, 255, 0);
    else if (selected)
        fill = focusHighlighted ? kHighlight : kGreyText;
    dc.FillRect(labelLeft, row.top, row.right, row.bottom, fill);
    // Code 4 rows show only a dotted middle line, one pixel in every two, with no images or text.
    if (code == 4) {
        const int y = (row.top + row.bottom) / 2;
        for (int x = labelLeft; x < row.right; x += 2)
            dc.FillRect(x, y, x + 1, y + 1, RGB(180, 180, 180));
        dc.Restore();
        return;
    }
    const int height = row.bottom - row.top;
    // State images are numbered from 1 in the row, hence the - 1. Both images are centred
    // vertically, and the icon is drawn in its selected look when the row is selected.
    if (stateWidth > 0)
        view->DrawImage(dc, ui::ListView::kStateImages, row.stateImage - 1, row.left,
                        row.top + (height - view->ImageHeight(ui::ListView::kStateImages)) / 2, false);
    if (iconWidth > 0)
        view->DrawImage(dc, ui::ListView::kSmallIcons, row.icon, row.left + stateWidth,
                        row.top + (height - view->ImageHeight(ui::ListView::kSmallIcons)) / 2, selected);
    dc.SetBkTransparent(true);
    int left = row.left;
    // With no column information there is one column spanning the row. Column 0 is always
    // left-aligned; other columns use align 1 for right and 2 for centre.
    const int columns = std::max<int>(1, static_cast<int>(row.columns.size()));
    for (int c = 0; c < columns; ++c) {
        const int width = c < static_cast<int>(row.columns.size()) ? row.columns[c].width : row.right - row.left;
        const int right = std::max(left + width, left);
        const std::string_view raw = c < static_cast<int>(cells.size()) ? cells[c] : std::string_view();
        const ui::DeviceContext::Align align = c == 0                      ? ui::DeviceContext::Align::Left
                                               : row.columns[c].align == 1 ? ui::DeviceContext::Align::Right
                                               : row.columns[c].align == 2 ? ui::DeviceContext::Align::Center
                                                                           : ui::DeviceContext::Align::Left;
        COLORREF textColour = rowText;
        std::string_view shown = raw;
        const int cellLeft = c == 0 ? labelLeft : left;
        const int cellRight = std::min(right, row.right);
        dc.Save();
        dc.ClipRect(cellLeft, row.top, cellRight, row.bottom);
        // Markers are read only in columns after the first; a marked cell gets its own fill and
        // text colour, and the marker byte is not shown.
        if (c > 0) {
            const Cell cell = SplitMarker(raw);
            if (cell.marker >= 0) {
                dc.FillRect(cellLeft, row.top, cellRight, row.bottom,
                            MarkedCellColour(static_cast<uint8_t>(cell.marker), selected, focusHighlighted));
                textColour = MarkedCellTextColour(static_cast<uint8_t>(cell.marker), selected, code, rowText);
                shown = cell.text;
            }
        }
        dc.SetTextColor(textColour);
        // Column 0 is inset by half a margin, since it already starts after the images; other
        // columns are inset by a whole margin. A cell with no room left draws nothing.
        const int textLeft = c == 0 ? cellLeft + margin / 2 : cellLeft + margin;
        const int textRight = cellRight - margin;
        if (textRight > textLeft)
            dc.DrawText(textLeft, row.top, textRight, row.bottom, EllipsisText(shown, textRight - textLeft, measure),
                        align);
        dc.Restore();
        left = right;
        // Columns that start at or past the row's right edge are not visited.
        if (left >= row.right)
            break;
    }
    // The focus rectangle around the filled area: every other pixel inverted.
    if (focusHighlighted && row.right - labelLeft >= 2 && height >= 2) {
        // Inverting instead of painting keeps the dots visible on every fill colour.
        for (int x = labelLeft; x < row.right; x += 2) {
            dc.InvertRect(x, row.top, x + 1, row.top + 1);
            dc.InvertRect(x, row.bottom - 1, x + 1, row.bottom);
        }
        for (int y = row.top + 2; y < row.bottom - 1; y += 2) {
            dc.InvertRect(labelLeft, y, labelLeft + 1, y + 1);
            dc.InvertRect(row.right - 1, y, row.right, y + 1);
        }
    }
    dc.Restore();
}

// ---- CDlgListBox -------------------------------------------------------------------

CDlgListBox::CDlgListBox(CMaskDialog* owner_, Maskenfeld* field_, uint8_t inputClass_, uint16_t fieldIndex_)
    : CDlgControl(owner_, field_, inputClass_, fieldIndex_)
{
    list = 1;
}

void CDlgListBox::AttachBox(ui::ListBox* box)
{
    Attach(box);
    const std::weak_ptr<int> life = life_;
    if (box)
        box->SetRowPainter([this, life](ui::DeviceContext& dc, const ui::ListRowPaint& row) {
            if (!life.expired())
                DrawItem(dc, row);
        });
}

// The row is filled with the highlight or window colour depending only on row.selected. Each
// non-empty tab column is then drawn clipped to its own span, so a long text cannot run into the
// next column.
void CDlgListBox::DrawItem(ui::DeviceContext& dc, const ui::ListRowPaint& row)
{
    const COLORREF text = row.selected ? kHighlightText : kWindowText;
    const COLORREF background = row.selected ? kHighlight : kWindow;
    dc.FillRect(row.left, row.top, row.right, row.bottom, background);
    dc.SetTextColor(text);
    dc.SetBkTransparent(true);
    const int height = row.bottom - row.top;
    // The tab stops in the units of the dialog the box lies in.
    const int baseX = Window() != nullptr ? Window()->Owner().BaseUnits().x : ui::DialogBaseUnits().x;
    for (const BoxColumn& c : ListBoxColumns(row.text, row.right - row.left, baseX)) {
        if (c.right <= c.left)
            continue;
        dc.Save();
        dc.ClipRect(row.left + c.left, row.top, row.left + c.right, row.top + height);
        dc.DrawText(row.left + c.left, row.top, row.left + c.right, row.top + height, c.text);
        dc.Restore();
    }
}

// ---- CDlgTreeClass -----------------------------------------------------------------

CDlgTreeClass::CDlgTreeClass(CMaskDialog* owner_) : CDlgMetaClass(owner_, nullptr) {}

// The element vector is not copied and must outlive the tree. AddItem writes the tree's item
// handles back into it.
void CDlgTreeClass::AttachTree(ui::TreeView* tree, std::vector<MaskTreeElement>* elements)
{
    Attach(tree);
    elements_ = elements;
    const std::weak_ptr<int> life = life_;
    if (tree)
        tree->SetDoubleClickHandler([this, life](ui::TreeView::Item) {
            if (!life.expired())
                OnDoubleClick();
        });
}

// Returns 0 and inserts nothing when there is no tree or element, or when the parent is out of
// range or has not been inserted yet. An element of kind 1, or one that is its own parent, becomes
// a root item. Nodes start with state 5; other items start with their image.
ui::TreeView::Item CDlgTreeClass::AddItem(size_t index, std::string_view text)
{
    auto* tree = dynamic_cast<ui::TreeView*>(Window());
    if (!tree || !elements_ || index >= elements_->size())
        return 0;
    MaskTreeElement& e = (*elements_)[index];
    ui::TreeView::Item parent = 0;
    if (e.kind != 1 && e.parent != index) {
        if (e.parent >= elements_->size() || (*elements_)[e.parent].item == 0)
            return 0;
        parent = (*elements_)[e.parent].item;
    }
    e.item = tree->InsertItem(text, parent);
    if (e.item != 0)
        tree->SetItemState(e.item, e.node ? 5 : e.image);
    return e.item;
}

void CDlgTreeClass::AddItems()
{
    if (!elements_)
        return;
    // Items are added in vector order, so parents must come before their children. A child whose
    // parent failed fails too, because the parent's item is still 0.
    for (size_t i = 0; i < elements_->size(); ++i) {
        const uint16_t n = (*elements_)[i].textNumber;
        AddItem(i, n ? GetLanguageText(n) : "");
    }
}

// Finds the element by its item handle; when several match, the last one wins. A selection change
// shows the element's language text, or an empty text for number 0, in kTreeTextControl. An
// expansion sets state 6 when the item is open and 5 when it is closed. The notice always returns
// 1.
intptr_t dialogs::MaskTreeNotice(CMaskDialog& dialog, int treeId, int code, intptr_t item)
{
    CMaske* m = dialog.mask;
    auto* tree = dialog.Item<ui::TreeView>(treeId);
    if (!m || !tree || item == 0)
        return 1;
    const MaskTreeElement* element = nullptr;
    for (const MaskTreeElement& e : m->treeElements)
        if (e.item == item)
            element = &e;
    if (code == ui::TVN_SELCHANGED && element)
        dialog.SetItemText(kTreeTextControl, element->textNumber ? GetLanguageText(element->textNumber) : "");
    else if (code == ui::TVN_ITEMEXPANDED && element)
        tree->SetItemState(item, tree->IsExpanded(item) ? 6 : 5);
    return 1;
}

bool CDlgTreeClass::OnKeyDown(const ui::KeyEvent& k)
{
    if (KeyHook(k))
        return true;
    // Ctrl+Return is left unhandled, while Return alone posts IDOK; Space toggles the selected
    // item as a double-click does.
    if (k.vk == ui::VK_RETURN) {
        if (k.ctrl)
            return false;
        Post(ui::IDOK, false);
        return true;
    }
    if (k.vk == ui::VK_SPACE) {
        OnDoubleClick();
        return true;
    }
    // F13 and F14 are bound keys of a tree too.
    const int fk = k.vk - ui::VK_F1 + 1;
    if ((fk == 13 || fk == 14) && owner && owner->mask && owner->mask->functionKeys[fk - 1] != 0) {
        const int n = owner->mask->functionKeys[fk - 1];
        Post(40139 + (n == 1 ? fk : n), false);
        return true;
    }
    return BaseKeys(k);
}

// Does nothing while the mask is busy, before the dialog is initialised, or while DbActive()
// reports true. Only the first element holding the selected item is handled.
void CDlgTreeClass::OnDoubleClick()
{
    auto* tree = dynamic_cast<ui::TreeView*>(Window());
    CMaske* m = owner ? owner->mask : nullptr;
    if (!tree || !m || !elements_ || MaskBusy(m) || owner->notInitialised || DbActive())
        return;
    const ui::TreeView::Item selected = tree->Selected();
    if (selected == 0)
        return;
    // The flag byte is written only when the main table is defined, has a record buffer, owns the
    // field and the byte's offset lies inside recordSize1.
    auto setFlag = [m](const MaskTreeElement& e, uint8_t v) {
        if (!storage::IsDefinedTable(m->mainTable))
            return;
        TabDef& t = Tab(m->mainTable);
        if (!t.recordBuffer || !storage::OwnsField(t, e.flagField))
            return;
        const FeldDef& d = Feld(e.flagField);
        if (d.offset + 1 > t.file.recordSize1)
            return;
        static_cast<uint8_t*>(t.recordBuffer)[d.offset] = v;
    };
    // A linked index of 0 means no link, so element 0 can never be the linked one.
    auto linked = [this](const MaskTreeElement& e) -> MaskTreeElement* {
        return e.linked != 0 && e.linked < elements_->size() ? &(*elements_)[e.linked] : nullptr;
    };
    for (MaskTreeElement& e : *elements_) {
        if (e.item != selected)
            continue;
        // A node opens or closes and shows state 6 when open, 5 when closed, matching
        // MaskTreeNotice.
        if (e.node) {
            const bool expand = !tree->IsExpanded(e.item);
            tree->Expand(e.item, expand);
            tree->SetItemState(e.item, expand ? 6 : 5);
            return;
        }
        // Images 1 and 3 count as unchecked: checking sets image 2 and flag byte 1, and the linked
        // element gets image 4. Any other image is unchecked again: image 1 and flag 0, with image
        // 3 on the linked element.
        const bool check = e.image == 1 || e.image == 3;
        e.image = check ? 2 : 1;
        tree->SetItemState(e.item, e.image);
        setFlag(e, check ? 1 : 0);
        if (MaskTreeElement* l = linked(e)) {
            l->image = check ? 4 : 3;
            tree->SetItemState(l->item, l->image);
            setFlag(*l, check ? 1 : 0);
        }
        return;
    }
}

// ---- CDlgGroupBox ------------------------------------------------------------------

GroupFrame GroupFrameLayout(int left, int top, int right, uint32_t style, int captionWidth, int captionHeight)
{
    // The frame line sits half a caption height below the top. Style bits 0x300 set the caption
    // position: 0x200 ends it 10 px from the right, 0x300 starts it at (right - captionWidth -
    // left)/2, and anything else starts it 10 px from the left. With left 0, right 200 and a 60 px
    // caption, the centred caption spans 70..130.
    GroupFrame g;
    g.lineY = top + captionHeight / 2;
    const uint32_t align = style & 0x300;
    if (align == 0x200) {
        g.captionRight = right - 10;
        g.captionLeft = g.captionRight - captionWidth;
    } else if (align == 0x300) {
        g.captionLeft = (right - captionWidth - left) / 2;
        g.captionRight = g.captionLeft + captionWidth;
    } else {
        g.captionLeft = left + 10;
        g.captionRight = g.captionLeft + captionWidth;
    }
    return g;
}

CDlgGroupBox::CDlgGroupBox(CMaskDialog* owner_) : owner(owner_) {}

// Style, text and enabled state are read from the dialog's control before TakeOver. A missing
// control or a failed takeover returns false. SendToBack keeps the controls inside the group above
// the frame.
bool CDlgGroupBox::Attach(int id)
{
    ui::Control* c = owner ? owner->Item(id) : nullptr;
    if (!c)
        return false;
    style = c->Style() | 0xF;
    text = c->Text();
    enabled = c->IsEnabled();
    if (!TakeOver(*owner, id))
        return false;
    SetBackground(ui::RGB(240, 240, 240));
    SendToBack();
    return true;
}

void CDlgGroupBox::OnPaint(ui::DeviceContext& dc)
{
    const ui::Bounds r = ClientRect();
    DrawFrame(dc, r.left, r.top, r.right, r.bottom, style, exStyle, text, enabled);
}

void CDlgGroupBox::DrawFrame(ui::DeviceContext& dc, int left, int top, int right, int bottom, uint32_t style,
                             uint32_t exStyle, const std::string& text, bool enabled)
{
    dc.Save();
    // The extended frames narrow the rectangle.
    constexpr int kEdge = 2, kBorder = 1;
    // Each extended style moves the edges inward: 0x1 by 5, 4, 4 and 4 px (left, top, right,
    // bottom), 0x200 by 4, 3, 3 and 3 (only 2 on the right when 0x1 is also set), and 0x20000 by
    // 3, 2, 2 and 2.
    if (exStyle & 0x1) {  // dialog-modal frame
        left += 2 * kEdge + 1;
        top += 2 * kEdge;
        right -= 2 * kEdge;
        bottom -= 2 * kEdge;
    }
    if (exStyle & 0x200) {  // client edge
        left += kEdge + 2;
        top += kEdge + 1;
        right -= kEdge + 1 - ((exStyle & 0x1) ? 1 : 0);
        bottom -= kEdge + 1;
    }
    if (exStyle & 0x20000) {  // static edge
        left += 2 * kBorder + 1;
        top += 2 * kBorder;
        right -= 2 * kBorder;
        bottom -= 2 * kBorder;
    }
    ui::Font font;
    font.face = "MS Sans Serif";
    font.height = ui::FontHeightForPoints(8);
    dc.SelectFont(font);
    // The caption is padded with a space on each side. Without a caption, capL and capR both equal
    // `right`, so the top line runs the full width.
    const bool caption = !text.empty() && !(exStyle & kGroupNoCaption);
    const std::string shown = caption ? " " + text + " " : std::string();
    const int captionWidth = caption ? dc.TextWidth(shown) : 0;
    const int captionHeight = caption ? dc.GetTextMetrics().height : 0;
    const GroupFrame g = GroupFrameLayout(left, top, right, style, captionWidth, captionHeight);
    const int y = g.lineY;
    // Draws x0..x1 inclusive and nothing when x1 < x0, so a caption at an edge does not make a
    // line run backwards.
    auto h = [&dc](int x0, int x1, int yy, COLORREF c) {  // x0..x1 inclusive
        if (x1 >= x0)
            dc.FillRect(x0, yy, x1 + 1, yy + 1, c);
    };
    auto v = [&dc](int xx, int y0, int y1, COLORREF c) {
        if (y1 >= y0)
            dc.FillRect(xx, y0, xx + 1, y1 + 1, c);
    };
    const int capL = caption ? g.captionLeft : right;
    const int capR = caption ? g.captionRight : right;
    // The flat style draws a black rectangle with a highlight one pixel inside it; otherwise an
    // etched frame is drawn, a shadow line with a highlight line offset from it.
    if (style & kGroupFlat) {
        const COLORREF black = ui::RGB(0, 0, 0);
        h(left, capL - 1, y, black);
        h(capR, right - 1, y, black);
        v(left, y, bottom - 1, black);
        h(left, right - 1, bottom - 1, black);
        v(right - 1, y, bottom - 1, black);
        h(left + 1, capL - 1, y + 1, kGroupHighlight);
        h(capR, right - 2, y + 1, kGroupHighlight);
        v(left + 1, y + 1, bottom - 2, kGroupHighlight);
        h(left + 1, right - 2, bottom - 2, kGroupHighlight);
        v(right - 2, y + 1, bottom - 2, kGroupHighlight);
    } else {
        // The shadow line: top (around the caption), left, bottom one pixel
        // above the edge, right one pixel inside.
        h(left, capL - 1, y, kGroupShadow);
        h(capR, right - 2, y, kGroupShadow);
        v(left, y, bottom - 2, kGroupShadow);
        h(left, right - 2, bottom - 2, kGroupShadow);
        v(right - 2, y, bottom - 2, kGroupShadow);
        // The highlight: one pixel inside on top and left, the outer bottom and right.
        h(left + 1, capL - 1, y + 1, kGroupHighlight);
        h(capR, right - 3, y + 1, kGroupHighlight);
        v(left + 1, y + 1, bottom - 3, kGroupHighlight);
        h(left, right - 1, bottom - 1, kGroupHighlight);
        v(right - 1, y, bottom - 1, kGroupHighlight);
    }
    if (caption) {
        dc.SetBkTransparent(true);
        dc.SetTextColor(enabled ? ui::RGB(0, 0, 0) : ui::RGB(109, 109, 109));
        // The caption is centred vertically on the frame line and drawn grey when the group is
        // disabled.
        dc.TextOut(g.captionLeft, y - captionHeight / 2, shown);
    }
    dc.Restore();
}

// ---- the small wrappers -------------------------------------------------------------

void CMyListBox::ShowTest() { ShowInfoBox("Test", CallCodeRec(), 0, 0); }

CDatePickerCheckboxClass::CDatePickerCheckboxClass(CMaskDialog* owner_, CMaske* mask_)
    : CDlgMetaClass(owner_, nullptr), mask(mask_)
{
}

// Keys are passed to the mask's key hook only on mask page 0 and only when a mask is set;
// otherwise false lets the key go on.
bool CDatePickerCheckboxClass::OnKeyDown(const ui::KeyEvent& k)
{
    if (!mask || Masks().currentPage != 0)
        return false;
    return KeyHook(k);
}
