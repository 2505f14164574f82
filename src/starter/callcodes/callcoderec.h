// The record of one of the launcher's call codes, and an information box under it.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/messages/message.h"

namespace starter {

inline CallCodeRec Rec(uint16_t code) { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)); }

inline void InfoBox(const char* text, uint16_t code) { ShowInfoBox(text, Rec(code), 0, 0); }

}  // namespace starter
