// Opening and closing tables: DB_Open turns the table defined last into an open
// table, DB_Close undoes an open and the definition in stack order, and
// DB_FriendDateien collects the file control blocks of a table list.
//
// DB_Open (a table served by the database server loads its files from the
// server in each pass, see open.cpp):
// - a size mismatch shows the size box, gives the catalogue entry up (fields,
//   pool level and enumeration texts as before the definition) and returns 0;
// - a memory-only table ("MEMVAR...") gets its record buffer and size, returns
//   1 and touches neither the disk nor the buffer;
// - a file table: the buffer is zero-filled; the open-in-progress test comes
//   before any file is opened, so a refused (re-entrant) open returns 4 and
//   leaves no handle open and the definition as it was; then every index is
//   defined, the data file opened and checked, the structure checked
//   (the installed StructureCheck, "no change" without one), the index
//   files loaded and, when one is stale or missing, all indexes rebuilt in a
//   second pass. Any failure of a file step closes the table (DB_Close) and
//   returns 0; a failed structure check releases the access, leaves the table
//   defined and returns 0.
// - on every way out but the refusal the current index number becomes 0.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"

struct BDatei;

namespace tables {

// Tables shared by several processes on one folder (local multi-user, no
// server): the setting "MULTI_USER" (environment KV_MULTI_USER) "1" makes every
// file table that DB_Open opens without its local-only flag a multi-user table:
// its files are opened shared, each access takes the file-region lock of the
// table (a shared slot to read, the exclusive range to write) and re-reads
// what another process changed, and record locks are byte locks of the data
// file, so a record or table locked by one process is refused to the others
// until it is released. Without the setting (the default), and for tables
// opened with the local-only flag, tables are single-user: a second process
// cannot open their files. Memory-only tables are never multi-user.
inline constexpr const char* kSettingMultiUser = "MULTI_USER";

inline constexpr int kOpenFailed = 0;
inline constexpr int kOpenDone = 1;
inline constexpr int kOpenRefused = 4;

}  // namespace tables

int DB_Open(void* record, uint32_t size, uint32_t growthReserve, uint16_t fitTolerance, uint16_t freshness,
            const char* folder, uint8_t quiet, uint32_t unused, uint8_t localOnly, uint32_t openValue, uint8_t openFlag,
            uint32_t headerSize, const CallCodeRec& ctx);
int DB_OpenByCode(void* record, uint32_t size, uint64_t callCode, uint32_t growthReserve, uint16_t fitTolerance,
                  uint16_t freshness, const char* folder, uint8_t quiet, uint32_t unused, uint8_t localOnly,
                  uint32_t openValue, uint8_t openFlag, uint32_t headerSize, uint8_t flag, int32_t slot,
                  int32_t passAlong);

// Closes the current table; 255 (and the current table 255) when it is not the
// table defined last; 0 otherwise.
int DB_Close(const CallCodeRec& ctx);
int DB_CloseByCode(uint8_t flag, int32_t slot, uint64_t callCode, int32_t passAlong);

// Fills `files` (and `buffers` when not null) with the tables of `tables`, each
// followed by its protocol table when withProtocol is set (see open.cpp); the
// lists hold at most 99 entries. count receives the number of entries.
void DB_FriendDateien(BDatei** files, void** buffers, uint16_t& count, uint16_t tableCount, const uint16_t* tables,
                      bool withProtocol);

namespace tables {

// The structure check of an open: 1 go on, 2 start a second pass, 0 failed.
// Without an installed one an open reports "no change" (1); the start-up installs
// Chk_Struktur (structure/anker.h), a test may install its own.
using StructureCheckProc = int (*)(uint16_t table, bool quiet, bool longAnchor, const CallCodeRec& ctx);
StructureCheckProc SetStructureCheck(StructureCheckProc proc);

// The engine variables of opening.
struct OpenState {
    uint8_t DB_Aktiv = 0;        // an engine call is running
    uint8_t openInProgress = 0;  // an open is between its file steps
    uint16_t openingTable = 0;   // the table whose open is in progress
    uint64_t openingCallCode = 0;
    uint16_t tableBeingOpened = 0xFFFF;
};
OpenState& OpenVars();
// An engine call is running.
inline bool DbActive() { return OpenVars().DB_Aktiv != 0; }
void ResetOpenState();

}  // namespace tables
