/*
 * Sends the controls' own messages through ShowMessage under the control-message call code, with
 * one static instance installed for the whole process.
 */
#include "base/messages/controlmessages.h"

#include <string>

#include "base/callcode/callcode.h"
#include "base/messages/callcodes_messages.h"
#include "base/messages/message.h"

int base::ControlMessagesToShowMessage::Show(std::string_view text, uint32_t type)
{
    // Copied because a string_view need not end in a zero.
    const std::string message(text);
    return ShowMessage(message.c_str(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ControlMessage)), type,
                       0);
}

void base::InstallControlMessages()
{
    static ControlMessagesToShowMessage messages;
    ui::SetControlMessages(&messages);
}
