// Table access through the database server for a table and its friend tables:
// asking for an access mode on the group, applying the answer to the data and
// index images of each, repairing what the server reports damaged, releasing
// the access with the changed ranges of every image, and applying the change
// notices the server pushes while the client waits.
//
// Every answer and notice is checked before it touches an image or a list
// (storage::CheckServerAnswer and the index checks of indexserver.h; table
// numbers must name a table of the group); lock lists are copied only up to
// their 12 places. Loops that ask again are bounded (kMaxServerParts answers,
// kMaxServerChecks repairs per request).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/records/sperrinhaber.h"
#include "storage/services/serveraccessrecord.h"
#include "storage/services/serverclient.h"

namespace storage {

// The most friend tables one request takes (the access record has 100 places).
inline constexpr uint16_t kMaxServerFriends = 99;
// The code of a request refused before it was built (too many friends).
inline constexpr uint16_t kServerTooManyFriends = 3;

// Reading the lock entry e of table place `place` into the table's list of
// record locks held by others (record number 4, computer number 2, session 1,
// unused 1, holder name 30, user name 30, reserved 2; names masked).
void CopyServerLocks(BDatei& table, const ServerAccessRecord& access, uint32_t place);

}  // namespace storage

// Asks the server for access `mode` on the table and its `friendCount` friends
// (kind `reload`, raised to 1 while a table of the group must be reloaded).
// Returns 1 granted (each table's part applied, Idx_Server_Nachbereitung run);
// 4 another server access is active (message); 3 a repair failed, or more than
// 99 friends (refused before anything is built); otherwise the server's code,
// with `holder` (when given) filled from the answer's in-use information.
// An answer asking for a repeat, a grant below mode 2 for a request above 1 and
// a repair need are asked again (a repair need under a grant of mode 7 or more
// runs the repair first, releasing its result). `keyData` (the caller's record)
// and `keyDataFlag` reach Idx_Server_Nachbereitung of the table.
uint16_t Idx_Server_Oeffne(BDatei& table, uint8_t mode, uint8_t reload, uint16_t friendCount, BDatei* const* friends,
                           SperrInhaber* holder, const CallCodeRec& ctx, const uint8_t* keyData = nullptr,
                           bool keyDataFlag = false);

// Applies the part of table place `place` of a checked answer to the table: the
// lock entries, the data block (kinds 3/5 whole, 4/6 packed, 2 ranges; 5 and 6
// set `dataRepair`) and each index block (read the same way; kinds 5 and 6,
// and kind 3 of size 0, set `indexRepair`). The data-loaded flag is set when
// data came.
void Idx_Server_LadeDaten(BDatei& table, const storage::ServerAccessRecord& access, uint32_t place, bool& dataRepair,
                          bool& indexRepair, storage::ServerProgress* progress, const CallCodeRec& ctx);

// Finishes a granted access: after loaded data the version counter and the
// header's change counter advance and the flag is cleared; the record-number
// table is rebuilt from the lowest changed position; with key data (the
// caller's record) and its flag, the cursor of the current index, when it names
// a record and the server changed the index, is put back on that record
// (IdxSub_CursorBackOnRecord); a record no longer in the index shows message
// 811 with the record's key text and the index name. Each loaded index's
// change counter advances.
void Idx_Server_Nachbereitung(BDatei& table, const uint8_t* keyData, bool keyDataFlag, const CallCodeRec& ctx);

namespace storage {

// The record of the cursor is no longer in the index after new data from the
// server (key text, index name).
inline constexpr int kMsgCursorRecordGone = 811;

}  // namespace storage

// Fills table place `place` of a release with the table's changes: number, its
// record locks, the data block (0, 1 size only, 2 ranges) with the
// record-number figures, and each index block (2 when its header or ranges
// changed, 5 when it must be rebuilt). The ranges are cleared. Returns the
// changed byte count.
uint32_t Server_FreigabeSatz(BDatei& table, storage::ServerAccessRecord& access, uint32_t place);
// Sends the bytes of every range of place `place`: the data image's, then each
// index image's.
void Server_SendeBereiche(BDatei& table, const storage::ServerAccessRecord& access, uint32_t place,
                          storage::ServerProgress* progress, uint64_t chain);

// Ends the access of the table and its friends, sending the changed ranges
// (unless the table is in a transaction). A release while another server access
// runs ends the process after its message. An interrupted end sends again (at
// most kMaxServerHandOvers times).
void Server_Freigabe(BDatei& table, uint16_t friendCount, BDatei* const* friends, const CallCodeRec& ctx);

// Applies a change notice (one table's part, place 0 of `notice`) to the
// table's images: the data block (size, figures, lowest position, and its
// bytes by kind: ranges, whole or packed) and each index block (size, root,
// free-list head, bytes by kind). A notice for another table, a block out of
// bounds, more index blocks than the table has, or blocks whose bytes do not
// add up to the notice's stream take the invalid-data path before any image
// changes. A block asking for a check or rebuild (kinds 5 and 6, an index of
// size 0) sets the table's reload flag and the reload marker.
void Idx_Server_Auswertung_OutOfBand(BDatei& table, const storage::ServerAccessRecord& notice, const CallCodeRec& ctx);
