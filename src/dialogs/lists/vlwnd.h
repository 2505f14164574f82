// The windows inside the selection list's dialog: the list window that paints
// the visible rows from the list's row cache and takes the mouse and the wheel,
// and the column header that shows the captions and lets the user drag column
// widths. Both are owner-drawn windows of the window layer; they know the list
// only as the page they show (dialogs::VLPage).
#pragma once

#include <cstdint>

#include "dialogs/lists/vllogic.h"
#include "ui/controls/owner_drawn.h"
#include "ui/paint/draw.h"

class CVLWnd : public ui::OwnerDrawn, public dialogs::VLView {
public:
    explicit CVLWnd(dialogs::VLPage& page);
    ~CVLWnd() override;

    // Makes the list fonts (see vlwnd.cpp), measures them and sets the row height;
    // a list without columns uses the fixed face.
    void SetupFonts(bool withColumns);
    // Rows per page from the window's height (1..300).
    int RowsFitting() const;

    int rowHeight = 16;
    int widthX = 8;
    int widthI = 3;
    ui::Font font;
    ui::Font boldFont;
    ui::COLORREF textColor = ui::RGB(0, 0, 0);

    // Draws the page as the window shows it (also for the tests, on an image);
    // only the rows that reach into the rows top..bottom (pixels).
    void DrawPage(ui::DeviceContext& dc, int width, int height, int top = 0, int bottom = 1 << 30);
    // The page moved down (n > 0) or up by n rows: the window moves what it
    // shows and paints only the rows it uncovers.
    void ScrollRows(int n) override;
    // Marks a row for painting when it is on the page.
    void InvalidateRow(uint32_t row) override;
    void InvalidatePage() override { Invalidate(); }
    // The row last drawn selected (0: none).
    uint32_t lastSelectedRow = 0;
    uint32_t LastSelectedRow() const override { return lastSelectedRow; }
    int WidthX() const override { return widthX; }
    int WidthI() const override { return widthI; }

protected:
    void OnPaint(ui::DeviceContext& dc) override;
    void OnMouse(const ui::MouseEvent& e) override;
    void OnScroll(int bar, int code, int pos) override;
    void OnSize(int width, int height) override;

private:
    void DrawRow(ui::DeviceContext& dc, int k, int width);
    dialogs::VLPage& owner_;
    bool painting_ = false;
};

class CHeaderWnd : public ui::OwnerDrawn {
public:
    // The header above `list`, in its font.
    CHeaderWnd(dialogs::VLPage& page, CVLWnd& list);
    ~CHeaderWnd() override;

protected:
    void OnPaint(ui::DeviceContext& dc) override;
    void OnMouse(const ui::MouseEvent& e) override;

private:
    // The divider under x (the column whose right edge it is), -1: none.
    int DividerAt(int x) const;
    dialogs::VLPage& owner_;
    CVLWnd& list_;
    int tracking_ = -1;
    int trackStartX_ = 0;
    int trackStartWidth_ = 0;
};
