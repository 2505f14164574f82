// Dialog windows of the window layer. A `Dialog` is built from a description
// (ui/dialog/dialog_template.h), either the one registered under its id or one handed
// over directly, and run modal (`DoModal`: runs until `EndDialog`, answers the
// end code) or modeless (`Create` ... `DestroyWindow`).
//
// The controls keep their ids and their order. Controls report to their dialog as
// commands (id, notification code) with the Windows codes; commands may also be
// sent (synchronously, with an answer) or posted (delivered when the event loop or
// the message pump runs next). IDOK and IDCANCEL behave as in a Windows dialog:
// Enter presses the button that has the focus, else the default button (the one
// with BS_DEFPUSHBUTTON, else IDOK); Escape and the close box send IDCANCEL; the
// default handling of both ends the dialog with that code.
//
// The keyboard works every dialog as on any desktop: Tab and Shift+Tab walk the
// enabled, visible controls marked WS_TABSTOP (buttons too) in the order of the
// description and skip read-only edits; a radio group (from a control with
// WS_GROUP to the next one) is one stop, entered at its checked button, and the
// arrow keys move the choice within it; Alt with a character that "&" marks in
// a label or button acts on it (a button is clicked, a check box toggled, a
// radio button chosen, a label hands the focus to the control after it). The
// focused control carries a frame, the layer's focus mark. The dialogs see each
// key before the dialog manager does and may take it for themselves.
//
// Keys pass through one application-wide filter: the dialog sees every key press
// and release (as a Windows virtual-key code with the modifier state) before the
// control with the focus does, and every typed character (as its CP1252 byte)
// before the control gets it. The innermost dialog (a page inside a dialog) sees
// it first, then the dialogs around it.
//
// All text is CP1252. Everything runs on the application's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/boxes/message_box.h"  // IDOK, IDCANCEL
#include "ui/controls/control.h"
#include "ui/dialog/dialog_template.h"

class QWidget;

namespace ui {

// Notification codes of controls.
inline constexpr int BN_CLICKED = 0;
inline constexpr int BN_SETFOCUS = 6;   // with BS_NOTIFY
inline constexpr int BN_KILLFOCUS = 7;  // with BS_NOTIFY
inline constexpr int EN_SETFOCUS = 0x100;
inline constexpr int EN_KILLFOCUS = 0x200;
inline constexpr int EN_CHANGE = 0x300;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int LBN_SETFOCUS = 4;
inline constexpr int LBN_KILLFOCUS = 5;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DBLCLK = 2;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
inline constexpr int CBN_EDITCHANGE = 5;
// Sent by a control that reports its focus (an edit, a list, a combo box, a
// button with BS_NOTIFY) before the focus moves from it to another control of
// its dialog, with that control's id as param: an answer other than 0 keeps
// the focus on it, and neither kill- nor set-focus notification follows.
inline constexpr int FN_MAYLEAVE = 0x7001;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// A command to a dialog. Controls send their notifications with param 0, except
// the kill-focus notifications, whose param is the id of the control that gets
// the focus (0: none of this dialog's controls).
struct Command {
    int id = 0;
    int code = 0;
    intptr_t param = 0;
};

class Dialog;
class DataExchange;

// A key press or release on its way to the control that has the focus.
struct KeyEvent {
    int vk = 0;  // Windows virtual-key code; 0 for a key without one
    bool shift = false, ctrl = false, alt = false;
    bool repeat = false;         // auto-repeat of a held key
    int controlId = 0;           // the receiving control, 0: none
    Control* control = nullptr;  // the receiving control (maybe of an inner page)
};

// A turn of the mouse wheel, on its way to the control that has the focus (or,
// when no control of the window has it, the control under the mouse).
struct WheelEvent {
    int delta = 0;  // 120 per notch, positive away from the user
    bool shift = false, ctrl = false;
    int controlId = 0;           // the receiving control, 0: none
    Control* control = nullptr;  // the receiving control (maybe of an inner page)
};

// A typed character on its way to the control. A handler may replace `ch`; the
// control then receives the replacement.
struct CharEvent {
    unsigned char ch = 0;  // CP1252
    int controlId = 0;
    Control* control = nullptr;
};

class Dialog {
public:
    // A dialog from the description registered under `templateId`.
    explicit Dialog(int templateId);
    // A dialog from a description made at run time.
    explicit Dialog(DialogTemplate description);
    // Destroys the window when it still exists (OnDestroy of a derived class no
    // longer runs then: derived classes that need it call DestroyWindow first).
    virtual ~Dialog();

    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Builds and runs the dialog until it ends; answers the end code, or -1 when it
    // could not be built (no description, no application object, off the
    // application's thread, window exists already). `parent`: the window it
    // belongs to. The window is destroyed again before it returns.
    int DoModal(Dialog* parent = nullptr);
    // Builds the window modelessly and shows it when the description has
    // WS_VISIBLE. With WS_CHILD it is placed inside `parent`. false when it could
    // not be built.
    bool Create(Dialog* parent = nullptr);
    // Destroys the window: OnDestroy runs first, then the controls go. Pages
    // created inside it are destroyed before it. false when there is no window.
    bool DestroyWindow();
    bool IsWindow() const;
    bool IsModal() const;
    // Ends the dialog with a code: a modal run returns it; a modeless dialog is
    // only hidden. Ending before the window is shown (in OnInitDialog) keeps a
    // modal dialog from showing at all.
    void EndDialog(int code);
    // The code EndDialog was given last (0 before).
    int EndCode() const;

    const DialogTemplate& Description() const;
    // Replaces the description of a dialog that has no window (a description
    // worked out just before the run); false while the window exists.
    bool SetDescription(DialogTemplate description);
    int TemplateId() const { return Description().id; }
    Dialog* Parent() const;

    // Commands: sent ones run OnCommand now and answer its result (0 without a
    // window); posted ones are queued for the event loop and the message pump
    // (false without a window). A posted command whose window is destroyed before
    // it arrives is dropped.
    intptr_t SendCommand(int id, int code = BN_CLICKED, intptr_t param = 0);
    bool PostCommand(int id, int code = BN_CLICKED, intptr_t param = 0);

    // Runs DoDataExchange: save true reads the controls into the values (and
    // checks them), false shows the values in the controls and then applies the
    // controls' colours (ApplyControlColors). false when a check failed (its box
    // was shown and the focus is on its control).
    bool UpdateData(bool save = true);

    // Asks OnCtlColor for the colours of every control that has a colour kind
    // and draws each in its answer from now on. Painting asks nothing: colours
    // change only here (after each load pass) or through Control::SetColors.
    void ApplyControlColors();

    // Controls.
    Control* Item(int id) const;  // nullptr when there is none
    // The control typed by its kind's class (ui/controls/*.h); nullptr when there
    // is none or it is of another kind.
    template <class T>
    T* Item(int id) const
    {
        return dynamic_cast<T*>(Item(id));
    }
    std::vector<int> ItemIds() const;  // in order
    // Every control in order, each once, also where several share an id (the
    // labels nobody addresses share -1).
    std::vector<Control*> Controls() const;
    std::string GetItemText(int id) const;
    bool SetItemText(int id, std::string_view text);
    bool EnableItem(int id, bool enable);
    bool ShowItem(int id, bool show);
    int GetCheck(int id) const;
    bool SetCheck(int id, int state);
    bool SetFocusTo(int id);
    // The control that has the focus, 0 when none of this dialog's has it.
    int FocusId() const;
    // The default button, which Enter clicks when the focused control does not
    // take Enter itself. Until one is set: the first push button with
    // BS_DEFPUSHBUTTON, else IDOK. Setting it moves the mark to that button.
    void SetDefaultId(int id);
    int DefaultId() const;
    // The keyboard ways of the dialog manager, for dialogs that take Tab or the
    // arrows for themselves and hand them on: the focus to the next (previous)
    // tab stop of the window, in the descriptions' order, skipping what is
    // hidden, disabled or read-only; a radio group is one stop, entered at its
    // checked button. false when no control takes the focus.
    bool NextTabStop(bool backwards = false);
    // On a radio button: the next (step > 0) or previous button of its group
    // takes the focus and is chosen, as a click chooses it. false when the
    // focus is on no radio button.
    bool StepRadio(int step);

    // The window.
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    // The colour of the dialog face and its statics as a Windows colour value
    // (0x00BBGGRR); edits, lists and buttons keep their own colours.
    void SetBackgroundColor(uint32_t colorref);
    uint32_t BackgroundColor() const;
    bool HasBackgroundColor() const;
    // The base units the window places its controls with (from its font); those
    // of the description's font while there is no window.
    DialogBaseUnits BaseUnits() const;
    // Dialog units -> pixels of this dialog.
    int UnitsToPixelsX(int units) const { return DialogUnitsToPixelsX(units, BaseUnits()); }
    int UnitsToPixelsY(int units) const { return DialogUnitsToPixelsY(units, BaseUnits()); }
    // Frame rectangle on the screen (inside the parent for a page), client size.
    Bounds WindowRect() const;
    Bounds ClientRect() const;
    void MoveWindow(int x, int y);
    // Centres the window on another dialog's window, or on the primary screen's
    // available area when `on` is null or has no window.
    void CenterWindow(const Dialog* on = nullptr);
    // Shows or hides the window (SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED,
    // SW_SHOWNOACTIVATE, SW_SHOW, SW_MINIMIZE, SW_SHOWNA, SW_RESTORE).
    void ShowWindow(int command);
    bool IsVisible() const;
    bool IsIconic() const;
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    void BringToTop();
    // The window's big and small icon (ARGB pixels, copied); false without a window
    // or without pixels.
    bool SetIcon(int width, int height, const uint32_t* pixels);
    // Paints the window now.
    void UpdateWindow();
    // Whether files dropped on the window (or on a control of it) reach
    // OnDropFiles; off until switched on. Without a window nothing happens.
    void DragAcceptFiles(bool accept = true);

    // The wait cursor over the dialog: while the application's wait cursor is
    // shown (ui/app/wait_cursor.h), the window and each of its controls show it as soon
    // as the mouse enters or moves over them; once it is hidden they get their own
    // cursor back at the next such move. Set before or after the window is built;
    // false switches it off for the next window.
    void FollowWaitCursor(bool follow = true);

    // Shows an image (width x height pixels, 0xAARRGGBB, row by row) in the picture
    // control `id`, placed at `at` (pixels in the client area) behind the other
    // controls. A dialog whose description has no control of that id gets a
    // picture control of its own, which lives as long as the window and comes last
    // in ItemIds. false without a window, without pixels, or when `id` names a
    // control of another kind.
    bool ShowPicture(int id, const Bounds& at, int width, int height, const uint32_t* pixels);

protected:
    // Runs after the controls exist and before the window is shown. true: the
    // first enabled, visible tab-stop control gets the focus; false: the handler
    // has set the focus itself.
    virtual bool OnInitDialog() { return true; }
    // A command. The default runs OnOK for IDOK and OnCancel for IDCANCEL (answer
    // 1) and answers 0 for all others. The answer is SendCommand's.
    virtual intptr_t OnCommand(const Command& command);
    // The colours of a control of colour kind `kind` (CTLCOLOR_...): `colors`
    // holds what it is drawn in now; the default answers kNoColor for both, the
    // kind's own colours (a dialog background set with SetBackgroundColor shows
    // through buttons and statics).
    virtual ControlColors OnCtlColor(const Control& /*control*/, int /*kind*/, ControlColors /*colors*/) { return {}; }
    // The pairs of controls and values (ui/dialog/data_exchange.h); nothing by default.
    virtual void DoDataExchange(DataExchange&) {}
    // The default runs UpdateData(true) and ends with IDOK only when it succeeds.
    virtual void OnOK()
    {
        if (UpdateData(true))
            EndDialog(IDOK);
    }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Keys and characters before the control sees them; true eats them.
    virtual bool PreTranslateKeyDown(const KeyEvent&) { return false; }
    virtual bool PreTranslateKeyUp(const KeyEvent&) { return false; }
    virtual bool PreTranslateChar(CharEvent&) { return false; }
    // The mouse wheel before the control sees it, offered like the keys to the
    // dialogs around the control, innermost first; true eats it.
    virtual bool PreTranslateWheel(const WheelEvent&) { return false; }
    // The window became the active window (true) or stopped being it; dialogs
    // lying in another dialog are not told.
    virtual void OnActivate(bool /*active*/) {}
    // Files dropped on the window: their local paths (CP1252), in the order of
    // the drop; only with DragAcceptFiles. Dropped things that are no local
    // files are left out; a drop of none of them does not call it.
    virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}
    // The window is about to be destroyed; the controls still exist.
    virtual void OnDestroy() {}

private:
    struct Impl;
    friend class Control;
    friend struct DialogDispatch;
    bool Build(Dialog* parent, bool modal);
    // The Qt widget of the window (nullptr without one).
    QWidget* Widget() const;
    std::unique_ptr<Impl> impl_;
};

// Recording of the texts that dialogs show, for runs without a person in front
// of them (the end-to-end tests): while a recorder is set, it receives each
// dialog's caption ("CAPTION") and the non-empty texts of its statics, buttons
// and group boxes ("TEXT") when the window is built and initialised, and every
// caption and such text set while the window exists. An empty function stops
// the recording.
using DialogTextRecorder = std::function<void(std::string_view kind, std::string_view text)>;
void SetDialogTextRecorder(DialogTextRecorder recorder);

// Screen areas: the primary screen's available area (without task bars) and the
// available area of the screen nearest to a rectangle.
Bounds PrimaryScreenArea();
Bounds WorkAreaNear(const Bounds& rect);

}  // namespace ui
