// Keys typed into the print windows (the preview's frame and its page area):
// forwarded to their owners as virtual-key codes and CP1252 characters, and
// sent to them as a user types them.
#pragma once

#include <functional>
#include <string>

class QKeyEvent;
class QWidget;

namespace ui::detail {

// The key as a virtual-key code to `keyDown` and, where it types a printable
// character, that character to `character`; either may be empty.
void ForwardTypedKey(const QKeyEvent& event, const std::function<void(int vk)>& keyDown,
                     const std::function<void(char ch)>& character);

// The key pressed and released on the widget, with its text and modifiers.
void SendKeyPress(QWidget& to, int qtKey, const std::string& text, unsigned qtModifiers = 0);

}  // namespace ui::detail
