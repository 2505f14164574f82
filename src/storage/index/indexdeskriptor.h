// The index file's 35-byte header and the run-time block of one index. A table's
// BDatei holds twelve IndexDeskriptor blocks in index-number order.
//
// IndexKopf byte layout (little-endian, packed):
//    0  1  marker: 13 consistent; 0 rebuild at the next open
//    1  1  stored key length K (compare length + 4 with the counter flag)
//    2  1  counter flag: every key carries a 4-byte running number
//    3  4  running number (signed), the last one handed out
//    7  4  free-list head (cluster number, 0 none)
//   11  4  root cluster (0 empty tree; -1 from the server: rebuild)
//   15  4  data file's creation date (PackedDate)
//   19  3  data file's creation time (PackedTime)
//   22  4  data file's change counter when the header was last written
//   26  9  reserved, written back as read
//
// Clusters of S = 64 * K + 271 bytes follow from offset 35; cluster n at
// 35 + (n - 1) * S.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/format/date.h"
#include "base/memory/memmanager.h"
#include "base/strings/cstr.h"
#include "platform/byteorder.h"
#include "platform/files/file.h"
#include "storage/blockfile/filepart.h"
#include "storage/limits.h"

struct IndexKopf {
    static constexpr size_t kOffMarker = 0;         // 1
    static constexpr size_t kOffKeyLength = 1;      // 1
    static constexpr size_t kOffCounterFlag = 2;    // 1
    static constexpr size_t kOffRunningNumber = 3;  // 4
    static constexpr size_t kOffFreeHead = 7;       // 4
    static constexpr size_t kOffRoot = 11;          // 4
    static constexpr size_t kOffDataDate = 15;      // 4
    static constexpr size_t kOffDataTime = 19;      // 3
    static constexpr size_t kOffDataChanges = 22;   // 4
    static constexpr size_t kOffReserved = 26;      // 9
    static constexpr size_t kSize = 35;

    static constexpr uint8_t kMarkerConsistent = 13;
    static constexpr uint8_t kMarkerRebuild = 0;

    uint8_t bytes[kSize] = {};

    void Clear() { std::memset(bytes, 0, kSize); }

    uint8_t Marker() const { return bytes[kOffMarker]; }
    uint8_t KeyLength() const { return bytes[kOffKeyLength]; }
    uint8_t CounterFlag() const { return bytes[kOffCounterFlag]; }
    int32_t RunningNumber() const { return platform::LoadLE32s(bytes + kOffRunningNumber); }
    uint32_t FreeHead() const { return platform::LoadLE32(bytes + kOffFreeHead); }
    int32_t Root() const { return platform::LoadLE32s(bytes + kOffRoot); }
    PackedDate DataDate() const
    {
        return PackedDate(bytes[kOffDataDate + 3], bytes[kOffDataDate + 2], platform::LoadLE16s(bytes + kOffDataDate));
    }
    PackedTime DataTime() const
    {
        return PackedTime(bytes[kOffDataTime], bytes[kOffDataTime + 1], bytes[kOffDataTime + 2]);
    }
    int32_t DataChanges() const { return platform::LoadLE32s(bytes + kOffDataChanges); }

    void SetMarker(uint8_t v) { bytes[kOffMarker] = v; }
    void SetKeyLength(uint8_t v) { bytes[kOffKeyLength] = v; }
    void SetCounterFlag(uint8_t v) { bytes[kOffCounterFlag] = v; }
    void SetRunningNumber(int32_t v) { platform::StoreLE32(bytes + kOffRunningNumber, uint32_t(v)); }
    void SetFreeHead(uint32_t v) { platform::StoreLE32(bytes + kOffFreeHead, v); }
    void SetRoot(int32_t v) { platform::StoreLE32(bytes + kOffRoot, uint32_t(v)); }
    void SetDataDate(const PackedDate& d)
    {
        platform::StoreLE16(bytes + kOffDataDate, uint16_t(d.year));
        bytes[kOffDataDate + 2] = d.month;
        bytes[kOffDataDate + 3] = d.day;
    }
    void SetDataTime(const PackedTime& t)
    {
        bytes[kOffDataTime] = t.hour;
        bytes[kOffDataTime + 1] = t.minute;
        bytes[kOffDataTime + 2] = t.second;
    }
    void SetDataChanges(int32_t v) { platform::StoreLE32(bytes + kOffDataChanges, uint32_t(v)); }
};
static_assert(sizeof(IndexKopf) == IndexKopf::kSize, "the index file header has 35 bytes");

namespace storage {

// What the current key is to the cursor (storage/index/cursor.h).
enum class CursorKey : uint8_t {
    kNone = 0,    // none of its own: put on its record by ordinal and not read there yet
    kRecord = 1,  // built from its record: the key over the compare length, no running number
    kEntry = 2,   // its entry's whole key, the running number of an index with the counter flag and all
};

// The key procedures of an index: the key of a record buffer, and its readable
// text.
using IndexKeyBuilder = void (*)(const uint8_t* record, uint8_t* key);
using IndexKeyText = void (*)(CStr200& out, const uint8_t* record, int32_t slot);

}  // namespace storage

// The run-time block of one index (fields only; in memory, not a file record).
struct IndexDeskriptor {
    static constexpr size_t kHeldKeys = storage::kMaxRecordLocks;

    IndexKopf kopf;                                            // 1. header copy, the working copy
    uint32_t indexName = 0;                                    // 2. index name folded for sorting (string-pool handle)
    uint32_t displayName = 0;                                  // 3. name shown in key messages (string-pool handle)
    uint8_t indexNumber = 0;                                   // 4. position of this index within the table
    storage::FilePart file;                                    // 5. file part of the index file ...
    uint8_t fileOpen = 0;                                      //    ... followed by its file-open flag
    storage::IndexKeyBuilder keyBuilder = nullptr;             // 6. key-builder procedure
    storage::IndexKeyText keyText = nullptr;                   // 7. key-text procedure
    uint16_t clusterSize = 0;                                  // 8. S = 64 * K + 271
    uint8_t compareLength = 0;                                 // 9. key length without the running number
    uint8_t headerChanged = 0;                                 // 10. the header copy must be written
    uint8_t damaged = 0;                                       // 11. the next header write stores marker 0
    uint8_t serverChanged = 0;                                 // 12. the server delivered data for this index
    int32_t currentOrdinal = 0;                                // 13. cursor position counted from 1
    int32_t entryCount = 0;                                    // 14. entries of the selection or range
    int32_t cursorRecord = 0;                                  // 15. record number at the cursor, 0 none
    int32_t cursorCluster = 0;                                 // 16. cluster of the cursor
    uint8_t cursorPosition = 0;                                // 17. slot within the cursor cluster
    uint8_t reseek = 0;                                        // 18. the next step searches the cursor again
    uint8_t heldKeys[kHeldKeys][storage::kMaxKeyLength] = {};  // 19. one per record lock

    // 20. selection state and selection-file data.
    uint8_t selectionState = 0;     // 0 none; 2 exact; 3, 4, 5 with similar matches
    uint8_t selectionFileOpen = 0;  //
    uint8_t selectionFileNumber = 0;
    platform::FileHandle selectionFile = platform::kInvalidFileHandle;
    uint32_t selectionBaseName = 0;  // string-pool handle
    uint32_t selectionFullName = 0;  // string-pool handle
    uint32_t listValid = 0;          // 1 after a count
    uint32_t selectionField = 0;     // tested field's offset, or the record size
    uint8_t selectionEqual = 0;      // equality flag of a field count
    int32_t windowFilePosition = 0;  // file offset of the block the window holds
    PtrRec cache;                    // the record-number window "Idx-Cache"
    uint32_t* cacheData = nullptr;   //   its owner variable
    uint32_t cacheSize = 0;          //   its size in bytes

    uint8_t selectionReuse = 0;                       // 21. a later count may reuse the selection file
    IndexKopf savedKopf;                              // 22. header copy at transaction start
    int32_t changeCount = 0;                          // 23. change counter ...
    int32_t changeCountAtTransactionStart = 0;        //     ... and its copy at transaction start
    uint8_t headerChangedAtTransactionStart = 0;      //     the header-changed flag at transaction start
    uint8_t currentKey[storage::kMaxKeyLength] = {};  // 24. key at the cursor; the search key

    // Our own bookkeeping of the tree code (storage/index/indexfile.h).
    uint8_t tornMark = 0;       // the file's marker byte is 0 for the access that changes the tree
    uint8_t checkReported = 0;  // a failed check of node data was reported (error 162 once)
    // The cursor's own bookkeeping (storage/index/cursor.h, the only place that
    // changes the cursor): what its current key is, and the record whose entry
    // went while the cursor stood on it (its number may since name a new
    // record; 0 none).
    storage::CursorKey cursorKey = storage::CursorKey::kNone;
    int32_t goneRecord = 0;

    // S = 64 * K + 271 from the header's key length.
    uint16_t ClusterGroesse() const { return uint16_t(64u * kopf.KeyLength() + 271u); }
};
