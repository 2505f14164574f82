// The index module: the storage layer's face towards the table layer.
//
// Opening: Index_Init defines an index of a table (its ".IDX" file lies in the
// table's folder under the index's own name), Index_DateiInitialisierung loads
// the file whole and checks its header against the data file (creation stamp,
// change counter, key lengths, marker, root and free list within the file's
// clusters, a tree for a table with records); a missing, empty, cut or foreign
// file is created or re-initialised and rebuilt from the records
// (Index_RebuildAfterOpen). Index_Close writes every header and closes all.
//
// Record operations: each takes the table's per-call access (access/
// accessstate.h) unless a held access covers it, works on the trees and the data
// file, and ends the access. Locked reads push the record on the held-record
// stack (at most 12; a 13th locked read is refused before anything is read);
// Index_Write and Index_Delete work on the topmost held record.
//
// Index_Write changes only the indexes whose key changed; every duplicate is
// found before any tree changes, so a refused write leaves trees and record as
// they were. Index_Create and Index_Delete set the marker of every index to 0
// before the data file changes, so a crash in between costs a rebuild, never a
// tree that names a record wrongly.
#pragma once

#include <cstdint>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"
#include "storage/blockfile/bdatei.h"
#include "storage/index/rebuild.h"

struct SperrInhaber;

namespace storage {

// Numbered errors of the index module.
inline constexpr int kErrIdxLockedCreate = 175;     // the new record could not be locked
inline constexpr int kErrIdxUndoCreate = 176;       // a failed create could not be undone
inline constexpr int kErrIdxDeleteNone = 177;       // delete without a held record
inline constexpr int kErrIdxHousekeeping = 178;     // records 1 to 9 could not be read
inline constexpr int kErrIdxHousekeepWrite = 173;   // a record 1 to 9 could not be created
inline constexpr int kErrIdxWriteNone = 509;        // write without a held record
inline constexpr int kErrIdxReleaseNone = 545;      // release with an empty stack
inline constexpr int kErrIdxSameFile = 566;         // two tables define one index file
inline constexpr int kErrIdxHeldKey = 577;          // a held record's key differs from its entry
inline constexpr int kErrIdxHeldFullGet = 601;      // 13th locked read: Index_Get
inline constexpr int kErrIdxHeldFullSeekGet = 602;  // Index_SeekGet
inline constexpr int kErrIdxHeldFullCreate = 603;   // Index_Create
inline constexpr int kErrIdxHeldFullGo = 608;       // Index_GoAndGet

// Results of the record operations besides the File layer's codes.
inline constexpr int kIdxNoRecordGet = 183;
inline constexpr int kIdxNoRecordNext = 283;
inline constexpr int kIdxNoRecordGo = 285;
inline constexpr int kIdxNoRecordLock = 244;
inline constexpr int kIdxAbsent = 605;
inline constexpr int kIdxAbsentGo = 606;
inline constexpr int kIdxHeldFull = 607;
inline constexpr int kIdxWriteNoAccess = 510;
inline constexpr int kIdxWriteFailed = 511;

}  // namespace storage

// ---- Opening, checking and closing ----
bool Index_Init(BDatei& table, const char* fileName, storage::IndexKeyBuilder keyBuilder, storage::IndexKeyText keyText,
                uint32_t keyLength, bool counter, const char* displayName, bool sizeNow, const CallCodeRec& ctx);
bool Index_DateiInitialisierung(BDatei& table, uint8_t index, uint32_t keyLength, bool counter, const CallCodeRec& ctx);
// When the rebuild flag is set: rebuilds every index whose known size is 0 (all
// of them, in one pass); the flag is cleared. False when the rebuild failed.
bool Index_RebuildAfterOpen(BDatei& table, const CallCodeRec& ctx);
void Index_Set(BDatei& table, uint8_t index);
void Index_Close(BDatei& table, const CallCodeRec& ctx);
namespace storage {

// Forgets every index file registered by Index_Init (tests).
void ResetIndexModule();

// The records of a table as a rebuild source (existing numbers from 10 up).
class TableRecordSource : public IndexRecordSource {
public:
    TableRecordSource(BDatei& table, const CallCodeRec& ctx);
    uint32_t Count() override;
    uint32_t NumberAt(uint32_t ordinal) override;
    uint32_t RecordSize() override;
    int Read(uint32_t number, uint8_t* buffer, uint32_t capacity, uint32_t& length) override;

private:
    BDatei& table_;
    CallCodeRec ctx_;
    std::vector<uint32_t> numbers_;
};

// The record buffer size of a table (the first record size given at open).
uint32_t IndexRecordSize(const BDatei& table);

}  // namespace storage

// ---- Record operations ----
void Index_First(BDatei& table, const CallCodeRec& ctx);
void Index_Last(BDatei& table, const CallCodeRec& ctx);
void Index_Next(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx);
void Index_Prev(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx);
int32_t Index_GetLastSeekNr(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx);
int Index_Seek(BDatei& table, const uint8_t* record, const CallCodeRec& ctx);
// The reads at the cursor (Index_Get, Index_NextGet, Index_SeekGet,
// Index_GoAndGet) return 605 (606 for Index_GoAndGet) when no record stands
// under the cursor's number, and also when the server's data showed the
// cursor's record gone from the index (message 811): its number may name a new
// record since, which the caller never met. Index_SatzSperre refuses both with
// 605 and locks nothing.
int Index_Get(BDatei& table, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder,
              const CallCodeRec& ctx);
int Index_NextGet(BDatei& table, uint8_t* record, uint32_t& length, const CallCodeRec& ctx);
int Index_SeekGet(BDatei& table, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder,
                  const CallCodeRec& ctx);
int Index_GoAndGet(BDatei& table, int32_t n, uint8_t* record, bool lock, uint32_t& length, SperrInhaber* holder,
                   const CallCodeRec& ctx);
// The position of the record's key within the counted range of the current
// index (Index_SeekNrKern) under a read access; the status byte is its at-end.
int Index_SeekNr(BDatei& table, const uint8_t* record, int32_t& position, const CallCodeRec& ctx);
int Index_SatzSperre(BDatei& table, const uint8_t* keyData, SperrInhaber* holder, const CallCodeRec& ctx);
void Index_SatzFreigabe(BDatei& table, const CallCodeRec& ctx);
int Index_Write(BDatei& table, const uint8_t* record, uint32_t length, int releaseMode, CStr1000* collector,
                const CallCodeRec& ctx);
int Index_Create(BDatei& table, const uint8_t* record, uint32_t length, CStr1000* collector, bool lock,
                 const CallCodeRec& ctx);
bool Index_Delete(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx);
bool Index_IsOneAccessed(const BDatei& table, uint8_t* index);
int Index_GetLastAccessed(BDatei& table, uint8_t* record, uint32_t& length, const CallCodeRec& ctx);

namespace storage {
// Whether the open looks a sound index header's tree over (leaves against the
// record-number table, each record once, the total against the record count).
// On by default; switched off only to measure what the look costs.
inline bool& IndexTreeCheckAtOpen()
{
    static bool on = true;
    return on;
}
}  // namespace storage

// The at-end result of the table's last positioning (the table layer copies it).
uint8_t& Index_Status(const BDatei& table);
void Index_ForgetStatus(const BDatei& table);
