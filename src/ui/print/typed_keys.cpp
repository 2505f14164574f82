/*
 * Turns a Qt key event into a virtual-key callback and a single CP1252 character callback, and
 * sends a synthetic press and release to a widget.
 */
#include "ui/print/typed_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "ui/app/text.h"
#include "ui/app/virtual_keys.h"
#include "ui/paint/toolkit_convert.h"

namespace ui::detail {

void ForwardTypedKey(const QKeyEvent& event, const std::function<void(int vk)>& keyDown,
                     const std::function<void(char ch)>& character)
{
    // The keypad modifier is passed on so keypad keys can map apart from the main keys; a result
    // of 0 means no virtual key, and keyDown is then not called.
    const int vk = VirtualKeyFromQtKey(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
    if (vk != 0 && keyDown)
        keyDown(vk);
    const QString text = event.text();
    // Only a one-unit text at or above 0x20 counts, so control keys and multi-unit texts give no
    // character.
    if (text.size() == 1 && text[0].unicode() >= 0x20 && character)
        character(static_cast<char>(CharToCp1252(text[0].unicode())));
}

void SendKeyPress(QWidget& to, int qtKey, const std::string& text, unsigned qtModifiers)
{
    const QString t = ToQString(text);
    const auto mods = Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers));
    // The press and its release carry the same key, modifiers and text, sent synchronously one
    // after the other.
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, t);
    QApplication::sendEvent(&to, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, t);
    QApplication::sendEvent(&to, &release);
}

}  // namespace ui::detail
