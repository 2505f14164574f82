// The platform layer's side of socket fault injection (platform/network/socketfault.h):
// each send asks CheckSocketFault first. Not for use outside src/platform.
#pragma once

#include <cstdint>

namespace platform::detail {

// Counts one send against the active fault: 0 when it goes out, else the
// Windows code it fails with (nothing of it is sent).
uint32_t CheckSocketFault();

}  // namespace platform::detail
