// The field controls of a mask: the objects that the mask dialog attaches to
// the control of each field and to its buttons.
//
// They never draw a value and never write the record. They turn keys into
// commands for the dialog (function keys, record navigation, OK, Cancel), move
// the focus from field to field in the mask's own field order after asking the
// dialog whether the field may be left (40482..40486, sent: a non-zero answer
// lets the focus move), step through radio groups (40480 asks, 40481 reports),
// and filter typed characters through OkSet.
//
// Keys reach them from the dialog's key filter (CMaskDialog::PreTranslateKeyDown)
// as Windows virtual-key codes, before the control acts: a handler answering
// true has taken the key (the control never sees it); false lets the control
// have it (the "default handling"). The mask's key hook (CMaske::OnKeyDown)
// runs once per key, as the first step of the field control's handling; a
// non-zero answer takes the key.
//
// Commands whose param is "the own window" carry the control's id.
//
// User-interface thread only.
#pragma once

#include <cstdint>

class CMaskDialog;
struct Maskenfeld;

namespace ui {
class Control;
struct KeyEvent;
struct CharEvent;
}  // namespace ui

class CDlgMetaClass {
public:
    CDlgMetaClass(CMaskDialog* owner, Maskenfeld* field);
    virtual ~CDlgMetaClass();
    CDlgMetaClass(const CDlgMetaClass&) = delete;
    CDlgMetaClass& operator=(const CDlgMetaClass&) = delete;

    // Binds the object to its control (the dialog's control of that id).
    // A rich edit counts as a multi-line text: Return, Up and Down stay in it
    // (a new paragraph, the next line) rather than ending the dialog or moving on.
    void Attach(ui::Control* control);
    ui::Control* Window() const { return window_; }
    int Id() const;

    // WM_KEYDOWN: true when the key was taken.
    virtual bool OnKeyDown(const ui::KeyEvent& k);
    // WM_KEYUP: the modifier flags; never takes the key.
    void OnKeyUp(const ui::KeyEvent& k);
    // WM_CHAR: true drops the character; the handler may replace it.
    virtual bool OnChar(ui::CharEvent&) { return false; }
    // The control got the focus.
    virtual void OnSetFocus();
    // The control lost the focus to control `to` (0: to none of this dialog).
    virtual void OnKillFocus(int /*to*/) {}
    // The mouse wheel: handed to the dialog's wheel list when it has one.
    intptr_t OnMouseWheel(int delta);

    // The dialog that gets the commands: the owner, or for a tab page the
    // dialog of the page that holds the tab control.
    CMaskDialog* TargetDialog() const;

    CMaskDialog* owner = nullptr;
    uint8_t shiftDown = 0;
    uint8_t ctrlDown = 0;
    uint8_t combo = 0;    // shown as a drop-down list of its enumeration
    uint8_t listKey = 0;  // Space and Insert act on the field's list (option HBL)
    uint8_t memo = 0;     // a multi-line text (type 'M', or a rich edit)
    int32_t step = 0;     // +1 forward, -1 backward, 0 idle
    Maskenfeld* field = nullptr;

protected:
    // The mask's key hook under its guards; true when it took the key.
    bool KeyHook(const ui::KeyEvent& k);
    // The base key table (after the hook); true when it took the key.
    bool BaseKeys(const ui::KeyEvent& k);
    // Whether a drop-down list of the control is open.
    bool DroppedDown() const;
    // Posts a command to the target dialog; `ownWindow` adds the control's id.
    void Post(int id, bool ownWindow) const;
    intptr_t Send(int id) const;

private:
    ui::Control* window_ = nullptr;
};

class CDlgControl : public CDlgMetaClass {
public:
    // The control of field `fieldIndex` (its position in the mask) with its
    // input class.
    CDlgControl(CMaskDialog* owner, Maskenfeld* field, uint8_t inputClass, uint16_t fieldIndex);

    bool OnKeyDown(const ui::KeyEvent& k) override;
    bool OnChar(ui::CharEvent& c) override;
    void OnSetFocus() override;
    void OnKillFocus(int to) override;

    // Moves the focus in the mask's field order by `step`: mode 0 Tab, arrows
    // and leaving by mouse; 1 Enter (false at the end of the fields); 2 PgUp and
    // PgDn (only fields with option PGDN). true when the focus moved.
    bool MoveToField(int mode);

    uint8_t inputClass = 0;
    uint16_t fieldIndex = 0;
    uint8_t radioMember = 0;
    uint8_t list = 0;
    uint8_t corner = 0;  // controls 40920..40923

private:
    bool RadioKey(const ui::KeyEvent& k);
    bool ListArrow(const ui::KeyEvent& k);
};

// A button of a mask: the selection-list, data, new and history buttons of the
// fields, the procedure buttons and the other buttons of id 40000 and up.
class CDlgButton : public CDlgMetaClass {
public:
    CDlgButton(CMaskDialog* owner, Maskenfeld* field);
    bool OnKeyDown(const ui::KeyEvent& k) override;

    uint8_t noArrowNavigation = 0;  // Up, Down and Enter do not move

private:
    bool Move(int step, bool ctrl);
};

// A check box with the field control's handling; the set-up does not make it,
// it is there for applications.
class CDlgCheckBox : public CDlgControl {
public:
    using CDlgControl::CDlgControl;
};

namespace dialogs {

// The procedure-button cycle: from control `fromId` of `dialog` through the
// sibling controls in window order (forward for step > 0) to the first enabled,
// visible button of id 40107..40443; a tab page wraps round to its page's
// controls. The button found gets the focus; nullptr when none.
ui::Control* CycleProcedureButtons(CMaskDialog& dialog, int fromId, int step);

// Whether a field's control takes input: it exists, is enabled and shown, and
// is not an edit made read-only (the way a mask locks its text fields). The
// field moves pass over a control that does not, as over a disabled one.
bool TakesInput(const ui::Control* c);

// The input class of a field's table field: the one its entry was given
// (Feld_SetEingabeklasse), else one that follows the type letter (numbers 27,
// texts 0).
uint8_t FieldInputClass(const Maskenfeld& field);

}  // namespace dialogs
