// Buttons: push buttons (with a text, an icon or a bitmap), check boxes with two
// or three states, radio buttons and group boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/controls/control.h"

namespace ui {

// What the labelled buttons share: the label as their text, the focus, and with
// BS_NOTIFY the focus notifications.
class Button : public Control {
public:
    using Control::Control;
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool TakesFocus() const override { return true; }
    int FocusNotification(bool gained) const override;
    bool IsLabel() const override { return true; }
    const char* ClassName() const override { return "BUTTON"; }
    int ColorKind() const override { return CTLCOLOR_STATIC; }
};

// A button with a state: check boxes and radio buttons.
class StateButton : public Button {
public:
    using Button::Button;
    virtual int Check() const = 0;
    // Setting the state reports nothing.
    virtual void SetCheck(int state) = 0;
};

class PushButton : public Button {
public:
    using Button::Button;
    int ColorKind() const override { return CTLCOLOR_BTN; }
    // Whether it is its dialog's default button (Dialog::DefaultId).
    bool IsDefaultButton() const override;
    // Draws the button as the default one, or as a plain one (Dialog::SetDefaultId).
    void MarkDefault(bool isDefault);
    bool ClicksOnReturn() const override { return true; }
    // The picture of a button with BS_ICON or BS_BITMAP: width x height pixels,
    // 0xAARRGGBB, row by row. false without pixels.
    bool SetImage(int width, int height, const uint32_t* pixels);
    bool HasImage() const;

protected:
    void Wire() override;
};

// A check box checks itself when clicked. With BS_3STATE or BS_AUTO3STATE in its
// style a click runs through unchecked, checked, indeterminate; otherwise it
// toggles, and an indeterminate state set by the program is left by a click to
// checked.
class CheckBox : public StateButton {
public:
    using StateButton::StateButton;
    int Check() const override;
    void SetCheck(int state) override;

protected:
    void Wire() override;
};

// A radio button checks itself when clicked and clears the other buttons of its
// group: the controls from one with WS_GROUP up to the next one with it, in the
// order of the description.
class RadioButton : public StateButton {
public:
    using StateButton::StateButton;
    int Check() const override;
    // Leaves the group's other buttons as they are.
    void SetCheck(int state) override;
    // The group's number within the dialog.
    int Group() const { return group_; }

protected:
    void Wire() override;

private:
    friend struct ControlFactory;
    int group_ = 0;
};

// A frame with a title, etched or (BS_FLAT) drawn as one plain line.
class GroupBox : public Control {
public:
    using Control::Control;
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool IsLabel() const override { return true; }
    const char* ClassName() const override { return "BUTTON"; }
    int ColorKind() const override { return CTLCOLOR_STATIC; }
    bool IsFlat() const { return (Style() & BS_FLAT) != 0; }
};

}  // namespace ui
