// A scroll bar window inside a dialog, for windows that scroll by themselves
// (the owner-drawn windows): it shows a range and a position and reports what
// the user does with it as scroll codes; the position moves only when the owner
// sets it.
#pragma once

#include <functional>
#include <memory>

#include "ui/controls/owner_drawn.h"

namespace ui {

class ScrollBarWindow {
public:
    ScrollBarWindow();
    ~ScrollBarWindow();
    ScrollBarWindow(const ScrollBarWindow&) = delete;
    ScrollBarWindow& operator=(const ScrollBarWindow&) = delete;

    // A bar of `bar` (SB_VERT, SB_HORZ) at `at` (client pixels of the dialog).
    bool Create(Dialog& dialog, int bar, const Bounds& at);
    void Destroy();
    bool IsWindow() const;

    void SetRange(int minimum, int maximum);
    void SetPos(int pos);
    int Pos() const;
    int Minimum() const;
    int Maximum() const;
    // Its width (vertical) or height (horizontal) as the toolkit draws it.
    static int Thickness();

    // The user's actions: SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_TOP,
    // SB_BOTTOM, and SB_THUMBPOSITION with the position where the thumb was let
    // go (dragging itself reports nothing). The bar keeps its position unless
    // the handler sets another.
    std::function<void(int code, int pos)> onScroll;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
