/*
 * Gives the system's text of a Windows error code through the platform layer.
 */
#include "serverclient/messagetext.h"

#include "platform/error.h"

namespace serverclient_text {

std::string SysText(uint32_t code) { return platform::ErrorSystemText(code); }

}  // namespace serverclient_text
