/*
 * Turns an error code into the platform's system error text.
 */
#include "serverclient/channel/messagetext.h"

#include "platform/error.h"

namespace serverclient {

std::string SystemText(uint32_t code) { return platform::ErrorSystemText(code); }

}  // namespace serverclient
