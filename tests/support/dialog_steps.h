// Works the modal dialogs of the window layer as a user does, headless: finds a
// control of the modal window by its id, types keys into the focus and clicks
// with the mouse; and runs a list of steps on the dialogs a call shows one after
// the other.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/boxes/message_box.h"

namespace kvtest {

inline QWidget* Modal() { return QApplication::activeModalWidget(); }

// The controls of the modal window with that id, hidden ones too (the window
// layer keeps the id in the widget's "kvControlId").
inline std::vector<QWidget*> ControlsOfModal(int id)
{
    std::vector<QWidget*> out;
    if (QWidget* window = Modal())
        for (QWidget* c : window->findChildren<QWidget*>()) {
            const QVariant v = c->property("kvControlId");
            if (v.isValid() && v.toInt() == id)
                out.push_back(c);
        }
    return out;
}

// The first control of the modal window with that id that is not hidden.
inline QWidget* ShownControlOfModal(int id)
{
    for (QWidget* c : ControlsOfModal(id))
        if (!c->isHidden())
            return c;
    return nullptr;
}

// Ends whatever modal window is still open, as a user gives up on it: its
// shown Cancel button, or else the window is closed; then the events run.
inline void CancelOpenModal()
{
    if (QWidget* w = Modal()) {
        if (auto* cancel = qobject_cast<QAbstractButton*>(ShownControlOfModal(ui::IDCANCEL)))
            cancel->click();
        else
            w->close();
    }
    QApplication::processEvents();
}

// Presses and releases a key on the focus widget, or on the modal window when
// nothing has the focus; modifiers ride in the key (Qt::ALT | Qt::Key_S).
inline void Key(int key, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Modal();
    const Qt::KeyboardModifiers modifiers(key & int(Qt::KeyboardModifierMask));
    key &= ~int(Qt::KeyboardModifierMask);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

inline QPointF Centre(const QWidget* c) { return QPointF(c->width() / 2.0, c->height() / 2.0); }

// Presses and releases the left mouse button at `at` on the widget.
inline void PressAndRelease(QWidget* c, QPointF at)
{
    QMouseEvent down(QEvent::MouseButtonPress, at, c->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, c->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c, &up);
    QApplication::processEvents();
}

// A click as the window system delivers it: the focus first, by the widget's
// policy, then the button at `at`.
inline void ClickWithFocus(QWidget* c, QPointF at)
{
    if (c->isEnabled() && (c->focusPolicy() & Qt::ClickFocus))
        c->setFocus(Qt::MouseFocusReason);
    PressAndRelease(c, at);
}

// Keeps every box's text and answers OK.
class OkBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        return ui::IDOK;
    }
    std::vector<std::string> texts;
};

// Works the modal dialogs that a call shows one after the other: step i runs
// once the i-th dialog is the active modal window. Call it before the call that
// shows the first dialog. A dialog still open after its step is a fault and is
// closed, so that a test cannot hang; so is a step whose dialog never comes.
class DialogSteps {
public:
    using Steps = std::vector<std::function<void()>>;

    static void Start(Steps steps) { Next(std::make_shared<Steps>(std::move(steps)), 0, nullptr, 0); }

private:
    static void Next(std::shared_ptr<Steps> steps, size_t i, QWidget* previous, int tries)
    {
        if (i >= steps->size())
            return;
        QTimer::singleShot(0, [steps, i, previous, tries] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == previous) {
                // The next dialog is not open yet.
                if (tries < 1000)
                    Next(steps, i, previous, tries + 1);
                else
                    ADD_FAILURE() << "dialog " << i + 1 << " did not open";
                return;
            }
            // The window becomes the active one on the platform's next round.
            w->activateWindow();
            for (int n = 0; n < 100 && QApplication::activeWindow() != w; ++n)
                QApplication::processEvents();
            (*steps)[i]();
            if (QApplication::activeModalWidget() == w && w->isVisible()) {
                ADD_FAILURE() << "dialog " << i + 1 << " is still open";
                w->close();
            }
            Next(steps, i + 1, w, 0);
        });
    }
};

}  // namespace kvtest
