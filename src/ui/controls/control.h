// The base of every control of a dialog window: its id, its description, the
// text, enabling, showing, the focus and its rectangle. Each kind of control is a
// class of its own (ui/controls/*.h) made by the factory from the kind in the
// description; a dialog hands them out typed by id (Dialog::Item<T>).
//
// All text is CP1252. A control lives as long as its dialog's window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/dialog/dialog_template.h"
#include "ui/paint/color.h"
#include "ui/paint/surface.h"

class QPalette;
class QWidget;

namespace ui {

class Dialog;
struct Font;

// Check states.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Answer of list operations that fail.
inline constexpr int LB_ERR = -1;

// The colour kinds a dialog is asked for its controls' colours in.
inline constexpr int CTLCOLOR_NONE = -1;  // the control keeps its own colours
inline constexpr int CTLCOLOR_EDIT = 1;
inline constexpr int CTLCOLOR_LISTBOX = 2;
inline constexpr int CTLCOLOR_BTN = 3;
inline constexpr int CTLCOLOR_DLG = 4;  // the dialog's own face
inline constexpr int CTLCOLOR_STATIC = 6;

// The colours a control is drawn in (kNoColor: its own).
struct ControlColors {
    COLORREF text = kNoColor;
    COLORREF background = kNoColor;
    bool operator==(const ControlColors&) const = default;
};

// What a control painted, as the hook after its painting sees it: device
// pixels 0xAARRGGBB, row by row from the top; `scale` device pixels make one
// pixel of the dialog.
struct PaintedPixels {
    int width = 0, height = 0;
    double scale = 1.0;
    uint32_t* bits = nullptr;
    COLORREF Pixel(int x, int y) const { return ArgbToColor(bits[y * width + x]); }
    void SetPixel(int x, int y, COLORREF c) { bits[y * width + x] = ColorToArgb(c); }
};
// Runs after the control's own painting; what it leaves in the pixels shows.
using PaintHook = std::function<void(PaintedPixels&)>;

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int Id() const { return template_.id; }
    ControlKind Kind() const { return template_.kind; }
    uint32_t Style() const { return template_.style; }
    const ControlTemplate& Description() const { return template_; }
    Dialog& Owner() const { return *owner_; }

    // The window text: the label of statics, buttons and boxes, the content of an
    // edit, the edit field or the selected entry of a combo box; empty for the
    // kinds that show no text of their own. false when the kind refuses it.
    virtual std::string Text() const { return text_; }
    virtual bool SetText(std::string_view text);

    void Enable(bool enable);
    bool IsEnabled() const;
    // Shows or hides the control itself (the dialog may still be hidden).
    void Show(bool show);
    bool IsVisible() const;
    void SetFocus();
    bool HasFocus() const;
    // The text shown while the mouse rests on the control (empty: none).
    void SetToolTip(std::string_view text);
    std::string ToolTip() const;
    // The weight of its font (400 normal, 700 bold); the face and size stay.
    void SetFontWeight(int weight);
    int FontWeight() const;
    // Position and size in pixels, in the dialog's client area.
    Bounds PixelRect() const;
    void MovePixels(const Bounds& rect);
    // The font the control shows its text in from now on (WM_SETFONT); until
    // then the dialog's.
    void SetFont(const Font& font);
    // Puts the control above its siblings (no move, no size).
    void BringToTop();

    // The window class the control stands for ("BUTTON", "EDIT", "STATIC",
    // "LISTBOX", "COMBOBOX", "RichEdit20A", "SysListView32", "SysTreeView32", ...).
    virtual const char* ClassName() const = 0;
    // The kind its dialog is asked for its colours in (CTLCOLOR_...).
    virtual int ColorKind() const { return CTLCOLOR_NONE; }
    // The colours it is drawn in from now on; kNoColor gives the kind's own back.
    void SetColors(const ControlColors& colors);
    const ControlColors& Colors() const { return colors_; }
    // Every paint of the control from now on ends with the hook (null: none).
    void SetPaintHook(PaintHook hook);

    // What the dialog manager asks of a control.
    // Whether the user can put the focus on it.
    virtual bool TakesFocus() const { return false; }
    // The notification it sends when it gets (`gained`) or loses the focus, -1: none.
    virtual int FocusNotification(bool /*gained*/) const { return -1; }
    // Whether its text is a label that the dialog text recorder sees.
    virtual bool IsLabel() const { return false; }
    // Whether Enter belongs to the control rather than to the dialog.
    virtual bool WantsReturn() const { return false; }
    // Whether the control is the dialog's default button.
    virtual bool IsDefaultButton() const { return false; }
    // Whether Enter pressed on the control clicks it.
    virtual bool ClicksOnReturn() const { return false; }

protected:
    Control(Dialog* owner, ControlTemplate description, QWidget* widget);
    // The state the look follows changed (an edit became read-only or editable):
    // the dialog is asked for the colours of the control's colour kind again.
    void LookChanged();
    // Roles the kind sets beyond its colours (a read-only edit shows the face).
    virtual void AdjustPalette(QPalette& /*palette*/) const {}
    // Draws the control in its colours and its kind's roles again.
    void ApplyPalette();
    QWidget* Widget() const { return widget_; }
    // Reports a notification to the dialog, unless the program made the change.
    void Notify(int code) const;
    // Connects the widget's signals; runs once the control is in its dialog.
    virtual void Wire() {}
    // Expires when the control goes: handlers of the widget's signals check it,
    // as the widget may outlive the control for a moment.
    std::weak_ptr<int> Life() const { return life_; }
    // Runs f unless the control is gone: for the widget's signal handlers.
    template <class F>
    auto Guarded(F f) const
    {
        return [life = Life(), f]() mutable {
            if (!life.expired())
                f();
        };
    }

private:
    friend struct DialogDispatch;
    friend struct ControlFactory;

    Dialog* owner_;
    ControlTemplate template_;
    QWidget* widget_;
    std::string text_;  // of the kinds that show none
    ControlColors colors_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace ui
