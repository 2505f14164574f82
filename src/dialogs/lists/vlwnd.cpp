// The list window and the column header of the selection list.
#include "dialogs/lists/vlwnd.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/messages/message.h"
#include "dialogs/lists/vlrowformat.h"

using namespace dialogs;
using ui::COLORREF;
using ui::RGB;

// owner_ is a reference, so the page must outlive the window; every draw and input method reads
// rows, columns and the scroll state through it.
CVLWnd::CVLWnd(VLPage& page) : owner_(page) {}
CVLWnd::~CVLWnd() = default;

// Starts from an 8-point face (Arial with columns, Courier New without) at weight 600 or 500. A
// user font replaces face, height, weight and colour, and sets the row height to |userFontHeight|
// + 2 + extraRowHeight: height -13 with extra 1 gives 16.
void CVLWnd::SetupFonts(bool withColumns)
{
    const VL_Settings& settings = VLSettings();
    font = ui::Font();
    font.height = ui::FontHeightForPoints(8);
    font.weight = settings.boldText ? 600 : 500;
    font.face = withColumns ? "Arial" : "Courier New";
    rowHeight = -ui::FontHeightForPoints(10) + settings.extraRowHeight;
    textColor = RGB(0, 0, 0);
    if (settings.hasUserFont) {
        font.height = settings.userFontHeight;
        font.weight = settings.userFontWeight;
        font.face = settings.userFontFace.GetText();
        textColor = settings.userFontColor;
        rowHeight = std::abs(settings.userFontHeight) + 2 + settings.extraRowHeight;
    }
    boldFont = font;
    boldFont.weight = 700;
    // widthX and widthI are measured once here, on a small image with the regular font; boldFont
    // is not measured.
    ui::ImageSurface probe(4, 4);
    probe.Context().SelectFont(font);
    widthX = probe.Context().TextWidth("X");
    widthI = probe.Context().TextWidth("i");
    // A negative extraRowHeight could push the height to 0 or below; the clamp keeps every
    // division by rowHeight valid.
    rowHeight = std::max(rowHeight, 1);
}

// Only whole rows count: 250 px at 16 px gives 15 rows. The result is kept within
// 1..kVLMaxRowsPerPage.
int CVLWnd::RowsFitting() const
{
    return std::clamp(ClientRect().Height() / std::max(rowHeight, 1), 1, kVLMaxRowsPerPage);
}

// Computed like RowsFitting but from the new height; the page is resized only when the row count
// changes, so resizes within a row cost nothing.
void CVLWnd::OnSize(int /*width*/, int height)
{
    const int rows = std::clamp(height / std::max(rowHeight, 1), 1, kVLMaxRowsPerPage);
    if (rows != owner_.RowsPerPage())
        owner_.PageResized(rows);
}

void CVLWnd::OnPaint(ui::DeviceContext& dc)
{
    // painting_ drops a paint that arrives while one is running, for example one triggered from
    // BeginPaint or from drawing.
    if (painting_)
        return;
    painting_ = true;
    owner_.BeginPaint();
    const ui::Bounds r = ClientRect();
    const ui::Bounds part = PaintRect();
    // Only the band of the update rectangle is passed on, so DrawPage skips rows outside it.
    DrawPage(dc, r.Width(), r.Height(), part.top, part.bottom);
    owner_.EndPaint();
    painting_ = false;
}

// k runs over every row the page holds, whether drawn or not, so after the loop k*rowHeight is the
// end of the rows. The 64-bit sum keeps PageTop + k from wrapping. In an empty list k stays 0 and
// the whole window is filled white.
void CVLWnd::DrawPage(ui::DeviceContext& dc, int width, int height, int top, int bottom)
{
    dc.SelectFont(font);
    int k = 0;
    if (owner_.LastRow() >= owner_.FirstRow())
        for (; k < owner_.RowsPerPage() && uint64_t(owner_.PageTop()) + k <= owner_.LastRow(); ++k)
            if ((k + 1) * rowHeight > top && k * rowHeight < bottom)
                DrawRow(dc, k, width);
    if (k * rowHeight < height && k * rowHeight < bottom)
        dc.FillRect(0, k * rowHeight, width, height, RGB(255, 255, 255));
}

// A shift of a whole page or more leaves no row to keep, so the whole window is repainted instead.
// Otherwise the content moves by -n*rowHeight: with n = 2 and 16 px rows, it moves up by 32 px.
void CVLWnd::ScrollRows(int n)
{
    if (n == 0)
        return;
    if (std::abs(n) >= owner_.RowsPerPage()) {
        Invalidate();
        return;
    }
    ScrollContent(0, -n * rowHeight);
    // The strip below the last whole row got a part of a row moved into it.
    const ui::Bounds r = ClientRect();
    const int rowsEnd = owner_.RowsPerPage() * rowHeight;
    if (rowsEnd < r.Height())
        InvalidateRect({0, rowsEnd, r.Width(), r.Height()});
}

// Rows off the page are ignored, and the 64-bit sum keeps a PageTop near the top of the range from
// wrapping. With PageTop 100, row 103 and 16 px rows, the band repainted is y 48..64.
void CVLWnd::InvalidateRow(uint32_t row)
{
    const uint32_t top = owner_.PageTop();
    if (row < top || uint64_t(row) >= uint64_t(top) + uint64_t(owner_.RowsPerPage()))
        return;
    const int y = static_cast<int>(row - top) * rowHeight;
    InvalidateRect({0, y, ClientRect().Width(), y + rowHeight});
}

void CVLWnd::DrawRow(ui::DeviceContext& dc, int k, int width)
{
    // lastSelectedRow is set whenever the current row is drawn and never cleared here.
    const uint32_t row = owner_.PageTop() + static_cast<uint32_t>(k);
    const bool selected = row == owner_.CurrentRow();
    if (selected)
        lastSelectedRow = row;
    const int top = k * rowHeight, bottom = top + rowHeight;
    const VLRow parsed = ParseVLRow(owner_.CachedRow(k));
    COLORREF background = RGB(255, 255, 255);
    const uint32_t alternate = VLSettings().alternateBackground;
    // The alternate colour applies to even absolute row numbers, so the stripes stay with their
    // rows when scrolling.
    if (alternate != 0 && row % 2 == 0)
        background = alternate;
    const VLColors rowColors = VLRowColors(parsed.colorCode, selected, textColor, background);
    // A separator is drawn black with a white line when selected; it shows no cells.
    if (parsed.separator) {
        const COLORREF fill = selected ? RGB(0, 0, 0) : background;
        const COLORREF line = selected ? RGB(255, 255, 255) : RGB(0, 0, 0);
        dc.FillRect(0, top, width, bottom, fill);
        dc.SetPen(line);
        dc.MoveTo(0, top + 6);
        dc.LineTo(width, top + 6);
        return;
    }
    dc.FillRect(0, top, width, bottom, rowColors.background);
    dc.SetBkTransparent(true);
    const int offset = owner_.HorizontalOffset();
    // Cells start 4 px in and shift left by the horizontal offset. A list without columns gives
    // its one cell the window width plus the offset, so it still reaches the right edge after
    // scrolling; cells beyond the columns get 8 px.
    int x = 4 - offset;
    const int columns = owner_.ColumnCount();
    auto measure = [&dc](std::string_view s) { return dc.TextWidth(s); };
    for (size_t i = 0; i < parsed.cells.size(); ++i) {
        const VLCell& cell = parsed.cells[i];
        int cellWidth;
        bool right = false;
        if (static_cast<int>(i) < columns) {
            cellWidth = owner_.Column(static_cast<int>(i)).width;
            right = owner_.Column(static_cast<int>(i)).rightAligned != 0;
        } else if (columns == 0 && i == 0) {
            cellWidth = width + offset;
        } else {
            cellWidth = 8;
        }
        // "~A" cells stretch from x to the window's right edge, never below 0 px.
        if (cell.toRightEdge)
            cellWidth = std::max(width - x, 0);
        const VLColors c =
            cell.colorByte != 0 ? VLCellColors(rowColors, cell.colorByte, selected, parsed.colorCode) : rowColors;
        const int right_edge = x + cellWidth;
        if (right_edge > 0 && x < width) {
            if (cell.colorByte != 0)
                dc.FillRect(std::max(x, 0), top, std::min(right_edge, width), bottom, c.background);
            std::string text = cell.text;
            // Cells of 40 px or less are not shortened. Right-aligned text ends 7 px before the
            // edge: for a 100 px cell, it is shortened to 92 px and drawn up to x+93.
            if (!cell.toRightEdge && cellWidth > 40)
                text = ShortenVLCell(text, cellWidth - (right ? 8 : 7), measure);
            dc.SetTextColor(c.text);
            dc.Save();
            dc.ClipRect(std::max(x, 0), top, std::min(right_edge, width), bottom);
            if (right)
                dc.DrawText(x, top, right_edge - 7, bottom, text, ui::DeviceContext::Align::Right);
            else
                dc.DrawText(x, top, right_edge, bottom, text, ui::DeviceContext::Align::Left);
            dc.Restore();
        }
        // x advances even for cells skipped as invisible, so later cells stay under their columns.
        x = right_edge;
    }
}

// Only button 1 counts, and only when the list has rows. The clicked row is y/rowHeight, clamped
// to the page and to LastRow, so a click below the rows picks the last row: with PageTop 40, 16 px
// rows and y 70, the row is 44.
void CVLWnd::OnMouse(const ui::MouseEvent& e)
{
    if (e.button != 1 || owner_.LastRow() < owner_.FirstRow())
        return;
    if (e.type == ui::MouseEvent::Type::Down) {
        SetFocus();
        int k = std::max(e.y, 0) / std::max(rowHeight, 1);
        k = std::min(k, owner_.RowsPerPage() - 1);
        uint64_t row = uint64_t(owner_.PageTop()) + k;
        row = std::min<uint64_t>(row, owner_.LastRow());
        owner_.ClickRow(static_cast<uint32_t>(row));
        if (VLSettings().singleClickChooses)
            owner_.ListKey(13);
    } else if (e.type == ui::MouseEvent::Type::DoubleClick) {
        // A double-click chooses only when a single click does not already, so a row is never
        // chosen twice.
        if (!VLSettings().singleClickChooses)
            owner_.ListKey(13);
    }
}

void CVLWnd::OnScroll(int bar, int code, int pos)
{
    // Vertical line and page commands go through ListKey as key codes, and a thumb drop jumps with
    // ThumbTo at the position clamped to 0 or more. Every horizontal command becomes 37 for line
    // or page up, otherwise 39.
    if (bar == ui::SB_VERT) {
        switch (code) {
            case ui::SB_LINEUP:
                owner_.ListKey(38);
                break;
            case ui::SB_LINEDOWN:
                owner_.ListKey(40);
                break;
            case ui::SB_PAGEUP:
                owner_.ListKey(33);
                break;
            case ui::SB_PAGEDOWN:
                owner_.ListKey(34);
                break;
            case ui::SB_THUMBPOSITION:
                owner_.ThumbTo(static_cast<uint32_t>(std::max(pos, 0)));
                break;
            default:
                break;
        }
    } else {
        owner_.ListKey(code == ui::SB_LINEUP || code == ui::SB_PAGEUP ? 37 : 39);
    }
}

// --- The header ---------------------------------------------------------------

CHeaderWnd::CHeaderWnd(VLPage& page, CVLWnd& list) : owner_(page), list_(list) { SetBackground(RGB(240, 240, 240)); }
CHeaderWnd::~CHeaderWnd() = default;

void CHeaderWnd::OnPaint(ui::DeviceContext& dc)
{
    // Widths are brought up to date before drawing. Captions start at the same 4 - offset as the
    // list's cells, so they stay over their columns; each caption is inset 2 px and followed by a
    // grey divider at its right edge minus 1.
    owner_.NeedColumnWidths();
    const ui::Bounds r = ClientRect();
    dc.SelectFont(list_.font);
    int x = 4 - owner_.HorizontalOffset();
    dc.SetBkTransparent(true);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SetPen(RGB(160, 160, 160));
    for (int i = 0; i < owner_.ColumnCount(); ++i) {
        const VL_Column& c = owner_.Column(i);
        const int right = x + c.width;
        if (right > 0 && x < r.Width()) {
            dc.Save();
            dc.ClipRect(std::max(x, 0), 0, std::min(right, r.Width()), r.Height());
            dc.DrawText(x + 2, 0, right - 2, r.Height(), c.caption.GetText(),
                        c.rightAligned ? ui::DeviceContext::Align::Right : ui::DeviceContext::Align::Left);
            dc.Restore();
            dc.MoveTo(right - 1, 0);
            dc.LineTo(right - 1, r.Height());
        }
        x = right;
    }
}

// Edges are summed as in OnPaint, and the first column whose right edge is within 3 px wins. With
// offset 0 and widths 100 and 80, the edges are 104 and 184, so x = 186 gives 1.
int CHeaderWnd::DividerAt(int x) const
{
    int edge = 4 - owner_.HorizontalOffset();
    for (int i = 0; i < owner_.ColumnCount(); ++i) {
        edge += owner_.Column(i).width;
        if (std::abs(x - edge) <= 3)
            return i;
    }
    return -1;
}

// Pressing button 1 on a divider starts a drag and remembers x and the width. Moves and the
// release set the width to start + movement, clamped to 8..4000: a start of 100 at x 104 dragged
// to x 60 gives 56. The release ends the drag. Header and list are both repainted, since every
// later column shifts.
void CHeaderWnd::OnMouse(const ui::MouseEvent& e)
{
    switch (e.type) {
        case ui::MouseEvent::Type::Down:
            if (e.button == 1) {
                tracking_ = DividerAt(e.x);
                if (tracking_ >= 0) {
                    trackStartX_ = e.x;
                    trackStartWidth_ = owner_.Column(tracking_).width;
                }
            }
            break;
        case ui::MouseEvent::Type::Move:
        case ui::MouseEvent::Type::Up:
            if (tracking_ >= 0) {
                const bool done = e.type == ui::MouseEvent::Type::Up;
                owner_.DragColumn(tracking_, std::clamp(trackStartWidth_ + e.x - trackStartX_, 8, 4000), done);
                if (done)
                    tracking_ = -1;
                Invalidate();
                list_.Invalidate();
            }
            break;
        default:
            break;
    }
}
