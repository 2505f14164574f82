// Table access through the database server, client side: opening a table on
// the server, asking for an access mode on a group of tables (granted locally
// when the data are fresh), reading the data stream that a granted answer
// starts, and checking that the stream was read to its end.
#pragma once

#include <cstdint>

#include "base/memory/memmanager.h"
#include "serverclient/tables/accessrecord.h"
#include "storage/services/serverclient.h"
#include "storage/services/tableopenrequest.h"

// Access modes (the Befehl of an access request).
namespace serverclient {
inline constexpr uint8_t kModeBackground = 0;
inline constexpr uint8_t kModeFast = 1;
inline constexpr uint8_t kModeShortRead = 3;
inline constexpr uint8_t kModeLongRead = 4;
inline constexpr uint8_t kModeTransactionStart = 5;
inline constexpr uint8_t kModeShortWrite = 6;
inline constexpr uint8_t kModeLongWrite = 7;
inline constexpr uint8_t kModeWriteTest = 8;
inline constexpr uint8_t kModeTransactionAbort = 9;

inline constexpr uint8_t kCmdOpenTable = 17;
inline constexpr uint32_t kOpenRequestSize = 235;
inline constexpr uint32_t kOpenRecordSize = storage::TableOpenRequest::kSize;
inline constexpr uint32_t kAccessRequestSize = 244;

// What the storage layer knows of a table for the local shortcut: true when
// its reload flag is clear and it was not loaded from the server or is
// complete. Without an installed check the storage layer's flags of the table
// are read (storage::ServerLocalGrantAllowed); tests may install another. The
// server's change flags and the freshness period apply in either case.
using LocalGrantCheck = bool (*)(uint16_t table);
LocalGrantCheck SetLocalGrantCheck(LocalGrantCheck check);

// The freshness window of a table in performance-counter ticks: its period in
// seconds (0 counts as 10), six times that over cloud access data of a
// password kind above 1.
int64_t FreshnessTicks(uint16_t table);

}  // namespace serverclient

// Opens the table of the 163-byte table-open record (storage::TableOpenRequest) on the server (command
// 17). Returns 1 when open; 4 refused (message 824 shown); 0 failed after a
// message; another answer result after its message. `fileError` gets the
// answer's Fehlercode for results of 5 and more (else 0); `resultByte` the
// answer's byte at 32 for result 1 and the unnamed results.
uint16_t Server_OeffneTabelle(const uint8_t* openRecord, uint32_t* fileError, uint8_t* resultByte, uint64_t chain);

// Asks for access `mode` on the group in `access` (count and numbers).
// Kind 0 may grant locally (when `localAllowed` and neither out-of-band marker
// of the storage layer is set), kind 1 always asks, kind 2
// asks for at least mode 4. Returns how the access ended (the storage layer's
// ServerAccessOutcome: granted locally, answered, cancelled in a lock wait, not
// sent or the lock wait failed) and, for an answer, its Code byte apart (low
// nibble 1: granted).
storage::ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool localAllowed, uint8_t flagByte,
                                                   storage::ServerAccessRecord& access, uint64_t chain);

// Copies the next `count` bytes of the current stream to `dest` at `offset`,
// fetching parts as needed; returns 1. Every fault of the stream ends the
// process; a destination that cannot take the bytes ends it before any copy.
int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress, uint32_t progressTotal,
                 storage::ServerProgress* progress, uint64_t chain);

// Ends the process unless the current stream was read to its end (or the
// access was granted locally).
void Server_PruefeDatenEnde();
