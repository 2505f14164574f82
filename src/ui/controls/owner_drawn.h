// The owner-drawn window: a window inside a dialog that paints itself through the
// drawing contract (ui/paint/draw.h) and takes the mouse, the keys and the scrolling
// through virtuals, with no toolkit in the class that derives from it. The list
// window, the date picker, the progress bar and the label layout stand on it.
#pragma once

#include <memory>

#include "ui/app/scroll_codes.h"
#include "ui/dialog/dialog.h"
#include "ui/paint/color.h"
#include "ui/paint/draw.h"

namespace ui {

struct MouseEvent {
    enum class Type { Down, Up, Move, DoubleClick };
    Type type = Type::Down;
    int x = 0, y = 0;  // client pixels
    int button = 0;    // 1 left, 2 right, 3 middle; 0 for moves
    bool shift = false, ctrl = false;
};

class OwnerDrawn {
public:
    OwnerDrawn();
    virtual ~OwnerDrawn();
    OwnerDrawn(const OwnerDrawn&) = delete;
    OwnerDrawn& operator=(const OwnerDrawn&) = delete;

    // A window of its own at `at` (client pixels of the dialog). false without a
    // dialog window or when it exists already.
    bool Create(Dialog& dialog, const Bounds& at, int id = 0);
    // Takes over the place of the dialog's control `id`: its rectangle, its id
    // and its place in the keyboard ways (a tab stop when the control is marked
    // WS_TABSTOP; the dialog's FocusId and the keys name the control while the
    // window has the focus, which carries the focus mark); the control itself is
    // hidden. false when there is no such control.
    bool TakeOver(Dialog& dialog, int id);
    void Destroy();
    bool IsWindow() const;
    int Id() const;
    Dialog* Owner() const;

    // 0, 0, width, height.
    Bounds ClientRect() const;
    void Move(const Bounds& at);
    void Show(bool show);
    bool IsVisible() const;
    // Marks the window for painting at the next chance; UpdateWindow paints now.
    void Invalidate();
    // Marks a part of the window (client pixels) for painting.
    void InvalidateRect(const Bounds& r);
    // Moves what the window shows by dx, dy pixels as it stands (a bit-block
    // copy); the strip it uncovers is erased and marked for painting, and so is
    // what was marked before, moved with the content.
    void ScrollContent(int dx, int dy);
    // While OnPaint runs: the part of the window it has to paint (the rest shows
    // what it showed); outside a paint the whole client.
    Bounds PaintRect() const;
    void UpdateWindow();
    void SetFocus();
    bool HasFocus() const;
    // The colour the background is erased with before OnPaint.
    void SetBackground(COLORREF color);
    // Moves of the mouse without a button pressed reach OnMouse too (off until
    // switched on).
    void SetMouseTracking(bool on);
    // Puts the window below the dialog's other controls (a frame drawn behind
    // the controls it surrounds).
    void SendToBack();
    // Paints the window as it shows (background and OnPaint) into a surface of
    // at least its size.
    void PaintInto(ImageSurface& surface);

protected:
    virtual void OnPaint(DeviceContext&) {}
    virtual void OnMouse(const MouseEvent&) {}
    // A key press; true when handled.
    virtual bool OnKey(const KeyEvent&) { return false; }
    virtual void OnChar(unsigned char /*cp1252*/) {}
    // The mouse left the window.
    virtual void OnMouseLeave() {}
    // The mouse wheel scrolls SB_VERT by lines.
    virtual void OnScroll(int /*bar*/, int /*code*/, int /*pos*/) {}
    virtual void OnSize(int /*width*/, int /*height*/) {}

private:
    struct Impl;
    friend struct OwnerDrawnAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
