// Data storing through the database server: the changed bytes of a group's
// images go to the server in parts of up to one packet, the first part
// opening with the description of the changes, the last part ending the
// access.
#pragma once

#include <cstdint>

#include "base/memory/memmanager.h"
#include "serverclient/tables/access.h"
#include "serverclient/tables/accessrecord.h"

namespace serverclient {
inline constexpr uint8_t kCmdStoreFirst = 11;
inline constexpr uint8_t kCmdStoreNext = 18;
}  // namespace serverclient

// Starts the transfer for the group of `access`: 1 when its first part is
// being filled, 0 when every table was granted locally (the local flags are
// cleared, nothing is sent).
int Server_DatenSpeichernStart(const storage::ServerAccessRecord& access);

// Appends `count` bytes of `source` from `offset`, sending each full part
// (packed when that is shorter); before every part after the first the
// server's answer to the part before is awaited. Returns 1.
int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count, storage::ServerProgress* progress,
                            uint64_t chain);

// Sends the last part (packed from 1,000 bytes on when shorter) and so ends
// the access; its answer is not awaited. Returns 1.
int Server_Zugriffsende(uint64_t chain);
