// The boxes the window layer's controls raise of their own accord (a number
// beyond a field's range, a character code page 1252 lacks) on the way of every
// other message: ShowMessage, with the framework's caption once start-up step
// "Init-7" has set it, logged to the server as every shown message is.
//
// The program installs the way at start-up (InstallControlMessages); tests
// install a ControlMessagesToShowMessage with ui::ScopedControlMessages.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/boxes/message_box.h"

namespace base {

class ControlMessagesToShowMessage : public ui::ControlMessages {
public:
    // ShowMessage with the text, the type and a new record with its call code.
    int Show(std::string_view text, uint32_t type) override;
};

// Installs the way for the rest of the process.
void InstallControlMessages();

}  // namespace base
