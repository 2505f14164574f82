// The access record of a table access through the server is the storage
// layer's (storage/services/serveraccessrecord.h): the group of tables asked
// for, what the server answered about them, and the stream that the answer
// starts. It holds the 1.4 MB table-list record: keep it on the heap.
#pragma once

#include <cstdint>

#include "storage/services/serveraccessrecord.h"
#include "storage/services/serverclient.h"

namespace serverclient {

// Table numbers named in the server's lists lie below this.
inline constexpr uint32_t kTableLimit = 260;
// The Code byte of an access answer: the result in its low nibble (kGranted: the
// access is granted) and bit 0x20 for a compressed data part.
inline constexpr uint8_t kResultMask = storage::ServerAccessResult::kResultMask;
inline constexpr uint8_t kGranted = storage::ServerAccessResult::kResultGranted;
inline constexpr uint8_t kCodeCompressed = 0x20;

}  // namespace serverclient
