// Shared pieces of the dialog tests: a dialog that records what reaches it, a
// description with one control of every kind, and key presses as Qt delivers
// them.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ui/app/virtual_keys.h"
#include "ui/dialog/dialog.h"

namespace dialog_test {

// Style of a visible control the tab key stops at.
inline constexpr uint32_t kTab = ui::WS_VISIBLE | ui::WS_TABSTOP;

// Control ids of the sample description.
enum : int {
    kLabel = 100,
    kName = 101,
    kMemo = 102,
    kRemember = 103,
    kRadioA = 104,
    kRadioB = 105,
    kRadioC = 106,
    kList = 107,
    kCombo = 108,
    kProgress = 109,
    kFrame = 110,
    kHidden = 111,
    kDisabled = 112,
};

inline ui::DialogTemplate SampleTemplate(int id = 4711)
{
    using ui::ControlKind;
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = id;
    t.caption = "Probe";
    t.cx = 200;
    t.cy = 150;
    t.controls = {
        {kFrame, ControlKind::GroupBox, "Rahmen", 2, 2, 196, 100},
        {kLabel, ControlKind::Static, "Name:", 7, 9, 40, 8},
        {kName, ControlKind::Edit, "", 50, 7, 100, 12, tab | ui::WS_GROUP},
        {kMemo, ControlKind::Edit, "", 50, 22, 100, 30, tab | ui::ES_MULTILINE | ui::ES_WANTRETURN},
        {kRemember, ControlKind::CheckBox, "Merken", 7, 55, 60, 10, tab},
        {kRadioA, ControlKind::RadioButton, "A", 7, 67, 20, 10, tab | ui::WS_GROUP},
        {kRadioB, ControlKind::RadioButton, "B", 30, 67, 20, 10, ui::WS_VISIBLE},
        {kRadioC, ControlKind::RadioButton, "C", 53, 67, 20, 10, tab | ui::WS_GROUP},
        {kList, ControlKind::ListBox, "", 7, 80, 60, 40, tab | ui::WS_GROUP},
        {kCombo, ControlKind::ComboBox, "", 80, 80, 60, 60, tab | ui::CBS_DROPDOWNLIST},
        {kProgress, ControlKind::ProgressBar, "", 7, 122, 120, 8, ui::WS_VISIBLE},
        {kHidden, ControlKind::Static, "versteckt", 150, 122, 40, 8, 0},
        {kDisabled, ControlKind::PushButton, "Aus", 150, 60, 40, 14, tab | ui::WS_DISABLED},
        {ui::IDOK, ControlKind::PushButton, "OK", 90, 132, 50, 14, tab | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, ControlKind::PushButton, "Abbrechen", 145, 132, 50, 14, tab},
    };
    return t;
}

// A dialog that logs what reaches it ("cmd id code param", "down vk control",
// "up vk control", "char byte control", "init", "destroy") and lets a test decide
// the answers.
class RecordingDialog : public ui::Dialog {
public:
    using ui::Dialog::Dialog;
    ~RecordingDialog() override { DestroyWindow(); }

    std::vector<std::string> log;
    std::vector<ui::Command> commands;
    std::vector<ui::KeyEvent> keys;
    std::function<bool()> onInit;
    // Answers a command; without it the default handling runs.
    std::function<intptr_t(const ui::Command&)> onCommand;
    std::function<bool(const ui::KeyEvent&)> onKeyDown;
    std::function<bool(ui::CharEvent&)> onChar;
    std::function<void()> onDestroy;
    std::function<bool(const ui::WheelEvent&)> onWheel;
    std::vector<bool> activations;  // OnActivate's argument, in order

    // The commands with this id, in order.
    std::vector<ui::Command> CommandsFor(int id) const
    {
        std::vector<ui::Command> found;
        for (const auto& c : commands)
            if (c.id == id)
                found.push_back(c);
        return found;
    }

    // The base dialog's handling of a command.
    intptr_t DefaultCommand(const ui::Command& c) { return ui::Dialog::OnCommand(c); }

protected:
    bool OnInitDialog() override
    {
        log.push_back("init");
        return onInit ? onInit() : true;
    }
    intptr_t OnCommand(const ui::Command& c) override
    {
        commands.push_back(c);
        log.push_back("cmd " + std::to_string(c.id) + " " + std::to_string(c.code) + " " + std::to_string(c.param));
        return onCommand ? onCommand(c) : ui::Dialog::OnCommand(c);
    }
    bool PreTranslateKeyDown(const ui::KeyEvent& k) override
    {
        keys.push_back(k);
        log.push_back("down " + std::to_string(k.vk) + " " + std::to_string(k.controlId));
        return onKeyDown ? onKeyDown(k) : false;
    }
    bool PreTranslateKeyUp(const ui::KeyEvent& k) override
    {
        log.push_back("up " + std::to_string(k.vk) + " " + std::to_string(k.controlId));
        return false;
    }
    bool PreTranslateChar(ui::CharEvent& c) override
    {
        log.push_back("char " + std::to_string(c.ch) + " " + std::to_string(c.controlId));
        return onChar ? onChar(c) : false;
    }
    bool PreTranslateWheel(const ui::WheelEvent& w) override
    {
        log.push_back("wheel " + std::to_string(w.delta) + " " + std::to_string(w.controlId));
        return onWheel ? onWheel(w) : false;
    }
    void OnActivate(bool active) override { activations.push_back(active); }
    void OnDestroy() override
    {
        log.push_back("destroy");
        if (onDestroy)
            onDestroy();
    }
};

// A turn of the wheel over a widget (`delta` 120 per notch), sent as the
// platform sends it.
inline void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

// A key press and its release, sent as the platform sends them.
inline void Press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// Runs a modal dialog; `action` runs once the dialog's loop is running. A dialog
// still open after five seconds is ended with -99 so that a fault cannot hang.
inline int RunModal(ui::Dialog& dialog, std::function<void()> action, ui::Dialog* parent = nullptr)
{
    QObject context;
    QTimer::singleShot(0, &context, std::move(action));
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &context, [&dialog] { dialog.EndDialog(-99); });
    guard.start(5000);
    return dialog.DoModal(parent);
}

// Waits until Qt has made the window the active one (the offscreen platform
// activates on its next event round).
inline bool Activate(QWidget* w)
{
    w->activateWindow();
    for (int i = 0; i < 100 && QApplication::activeWindow() != w; ++i)
        QApplication::processEvents();
    return QApplication::activeWindow() == w;
}

}  // namespace dialog_test
