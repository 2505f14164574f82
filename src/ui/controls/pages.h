// The tab bar, the progress bar and the placeholder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/control.h"

namespace ui {

inline constexpr int TCN_SELCHANGE = -551;

// A tab bar whose pages are child dialogs (WS_CHILD). The bar places each page
// below its tabs and shows the page of the selected tab only; a change by the user
// reports TCN_SELCHANGE (param: the new tab).
class TabControl : public Control {
public:
    using Control::Control;
    const char* ClassName() const override { return "SysTabControl32"; }
    std::string Text() const override { return {}; }
    bool SetText(std::string_view) override { return true; }
    bool TakesFocus() const override { return true; }

    // A tab with its page (a dialog made with this control's dialog as parent;
    // it may be null for a tab without a page). Its index.
    int AddTab(std::string_view title, Dialog* page);
    int TabCount() const;
    std::string TabTitle(int index) const;
    int CurSel() const;
    // Selects a tab and shows its page; reports nothing. false for a bad index.
    bool SetCurSel(int index);
    Dialog* Page(int index) const;
    // The width of a tab in pixels; 0 for a bad index.
    int TabWidth(int index) const;
    // Draws a tab in the highlight colour or plainly again (TCM_HIGHLIGHTITEM);
    // false for a bad index.
    bool HighlightItem(int index, bool highlight);
    bool IsHighlighted(int index) const;

protected:
    void Wire() override;

private:
    void ShowPages();
    std::vector<Dialog*> pages_;
};

// A progress bar: a range and a position kept inside it.
class ProgressBar : public Control {
public:
    using Control::Control;
    const char* ClassName() const override { return "msctls_progress32"; }
    std::string Text() const override { return {}; }
    bool SetText(std::string_view) override { return true; }
    void SetRange(int low, int high);
    int RangeLow() const { return low_; }
    int RangeHigh() const { return high_; }
    // Answers the previous position.
    int SetPos(int pos);
    int Pos() const { return pos_; }

private:
    void Apply();
    int low_ = 0, high_ = 100, pos_ = 0;
};

// A place in the dialog that a window of the dialog's owner fills (an owner-drawn
// window, see ui/controls/owner_drawn.h). It shows nothing of its own.
class Placeholder : public Control {
public:
    using Control::Control;
    const char* ClassName() const override { return "STATIC"; }
};

}  // namespace ui
