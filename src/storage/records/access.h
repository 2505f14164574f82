// The per-call access of the record operations: every read, write and delete of
// a record takes an access on its table first and ends it before it returns.
//
// While an access is held by the table layer (access kind not 0) or a
// transaction runs on the table, begin and end do nothing and the operation runs
// inside the outer access. A single-user table gets its level at once. A
// multi-user table asks the database server in server mode; without the server
// a per-call access is refused (2): local shared work needs an access held by
// the table layer, which takes the file-region lock.
//
// The end of an access flushes the data file when the header's change counter
// moved since the last flush, and remembers both change counters.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

namespace storage {

// Codes: 1 granted (or an outer access holds); 3 the data file cannot be opened;
// 2 refused; 185 refused by the server for this user.
inline constexpr int kAccessGranted = 1;
inline constexpr int kAccessRefused = 2;
inline constexpr int kAccessNoFile = 3;
inline constexpr int kAccessRefusedForUser = 185;

}  // namespace storage

// mode 2: a read that precedes a write (level 3), else a read (level 2).
int FileSub_ZugriffLesen(BDatei& table, int mode, const CallCodeRec& ctx);
// A write access (level 4). A per-call read of the same table still open: error
// 523 (kind 1, bare name) and 3.
int FileSub_ZugriffSchreiben(BDatei& table, const CallCodeRec& ctx);
// Ends a per-call access: flushes the data file when its change counter moved
// since the last flush. False when that flush failed (box 105 with the system's
// text, silent-obeying); the counter is then not remembered as flushed, so the
// next access's end flushes again.
bool FileSub_ZugriffEnde(BDatei& table, const CallCodeRec& ctx);
// Ends the access that an open took (access kind 2) and resets the ordinal cursor.
void FileSub_ZugriffEndeNachOeffnen(BDatei& table, const CallCodeRec& ctx);
// The access level: 0 none, 1 performance, 2 read, 3 read before write, 4 write.
int32_t BDatei_GetZugriffsModus(const BDatei& table);

namespace storage {

// Whether an outer access or a transaction makes begin and end do nothing.
bool AccessIsOuter(const BDatei& table);

}  // namespace storage
