// The record locks of a table: a short list (at most 12) of the records it has
// locked for change. Locking asks the database server in server mode, takes the
// record's one-byte region lock in local multi-user mode (locks/regionlock.h),
// and only records the number for a single-user table. The record operations
// (records/recordio.h) refuse to write or delete a record not in the list.
//
// Errors: 521 (kind 1, bare name) a full list; 522 (kind 1; file name, table
// number, call chain) a release with an empty list.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

struct SperrInhaber;

namespace storage {

inline constexpr uint16_t kLockGranted = 1;
inline constexpr uint16_t kLockNumberZero = 0;
inline constexpr uint16_t kLockHeld = 2;
inline constexpr uint16_t kLockListFull = 521;

}  // namespace storage

// 1 locked; 0 number 0; 521 list full; 2 held by another workstation (the
// holder record filled when given); other codes from the server.
uint16_t FileSub_SperreSatz(BDatei& table, uint32_t number, SperrInhaber* holder, const CallCodeRec& ctx);
// Removes the number's entry (the later ones move up). Its region lock is given
// back in local multi-user mode.
void FileSub_FreigabeSatz(BDatei& table, uint32_t number, const CallCodeRec& ctx);
// Gives up every lock of the table.
void FileSub_FreigabeAlleSaetze(BDatei& table, const CallCodeRec& ctx);
bool FileSub_IstSatzGesperrt(const BDatei& table, uint32_t number);

namespace storage {

// Whether the table works through the database server (multi-user, server mode).
bool TableInServerMode(const BDatei& table);

}  // namespace storage
