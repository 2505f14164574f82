// The file control block of one table's data file. Each table's descriptor
// (TabDef) embeds one. It lives only in memory: its fields keep the order and
// meaning of the engine's record, not a packed layout. String names are
// string-pool handles (base/memory/stringpool.h).
//
// The record-number table is a memory-manager block (`batHolder`, owner variable
// `bat`); the data file's image is the one in `file`. Neither pointer is kept by
// callers across a call that can grow or move the block.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"
#include "storage/blockfile/batelement.h"
#include "storage/blockfile/dtakopf.h"
#include "storage/blockfile/filepart.h"
#include "storage/index/indexdeskriptor.h"
#include "storage/limits.h"

namespace storage {

// One entry of the server's list of record locks on a table.
struct ServerLockEntry {
    static constexpr size_t kNameLen = 30;

    uint32_t recordNumber = 0;           // record number; 0 ends the list
    uint16_t computerNumber = 0;         // holder's computer number
    uint8_t sessionNumber = 0;           // holder's session number
    char holderName[kNameLen + 1] = {};  // holder's name
    char userName[kNameLen + 1] = {};    // user's name
};

// Access kinds and levels (the access state of a table).
enum AccessKind : int32_t { kAccessNone = 0, kAccessCall = 1, kAccessHeld = 2 };
enum AccessLevel : int32_t {
    kLevelNone = 0,
    kLevelPerformance = 1,
    kLevelRead = 2,
    kLevelReadForWrite = 3,
    kLevelWrite = 4,
};

// The caller's values of an open (BDatei::Init, storage/open/open.h).
struct BDateiInitArgs {
    const char* path = nullptr;      // the data file's path (placeholders allowed)
    bool askBeforeCreating = false;  // ask before a missing file is created
    const char* title = nullptr;     // the second name (the table's title)
    bool questionVariant = false;    // ask with question 823 (else 824 and 825)
    uint32_t serverRequest1 = 0;     // passed to the server's registration
    uint32_t serverRequest2 = 0;
    uint32_t growthReserve = 0;  // bytes allocated beyond the known size
    uint16_t fitTolerance = 0;   // bytes a block may reach beyond the known size
    uint32_t recordSize1 = 0;    // kept for the table layer
    uint32_t recordSize2 = 0;
};

}  // namespace storage

struct BDatei {
    // Opening (storage/open/open.h): Init loads the file into its image, Init2
    // checks, converts and repairs it and builds the record-number table.
    bool Init(const storage::BDateiInitArgs& args, uint8_t& serverAnswer, const CallCodeRec& ctx);
    int Init2(bool& reorganise, bool& converted, bool repair, const CallCodeRec& ctx);

    // 1. header copy: every header field change is made here, then written.
    DTAKopf kopf;

    // 2. file part, shared in form with each index file.
    storage::FilePart file;

    uint32_t title = 0;       // 3. second name given at open (the table's title)
    uint32_t tmpName = 0;     // 4. ".TMP" path of the transaction copy
    uint8_t driveNumber = 0;  // 5. 1 for drive A, 2 for B ...; 0 without a drive letter

    // 6. record-number table bookkeeping, all 32-bit.
    uint32_t m_BATAnzNew = 0;    // entries in use (numbers 1 to m_BATAnzNew)
    uint32_t m_BATFreiNew = 0;   // empty entries among them
    uint32_t m_BATFreiMin = 0;   // lowest index of an empty entry
    uint32_t m_BATFreiMax = 0;   // highest index of an empty entry
    uint32_t m_BATFreedNew = 0;  // freed entries (free blocks listed)
    uint32_t m_BATFreedMin = 0;  // lowest index of a freed entry
    uint32_t m_BATFreedMax = 0;  // highest index of a freed entry

    // 7. rebuild mark: 0 the table matches the image; 1 rebuild from the first
    // block; larger: the offset from which blocks must be added.
    uint32_t rebuildMark = 0;

    // 8. write mark ("Schreibkennzeichen"): the lowest block offset whose entry
    // changed since the last hand-over to the server (0 none, 1 all), with the
    // call-code chain of the call that set it.
    uint32_t schreibkennzeichen = 0;
    uint64_t schreibkennzeichenCC = 0;

    // 9. the server's figures for the table.
    uint32_t serverExpected = 0;  // expected record-number entries
    uint32_t serverEmpty = 0;     // empty entries
    uint32_t serverFreed = 0;     // freed entries

    // 10. ordinal cursor: a record number and its ordinal position.
    uint32_t cursorNumber = 0;
    uint32_t cursorOrdinal = 0;

    // 11. record locks.
    uint8_t lockCount = 0;
    uint8_t lockDecidedLocally[storage::kMaxRecordLocks] = {};  // decided from the server's list
    uint32_t lockNumbers[storage::kMaxRecordLocks] = {};

    // 12. the server's list of record locks on this table.
    storage::ServerLockEntry serverLocks[storage::kServerLockEntries];

    uint8_t askServer = 0;     // 13. record locks must be asked from the server
    uint8_t dataFileOpen = 0;  // 14. data file open

    // 15. access state and its saved copy.
    int32_t accessKind = storage::kAccessNone;
    int32_t accessLevel = storage::kLevelNone;
    uint64_t accessHolder = 0;  // call-code chain of the holder
    int32_t savedAccessKind = storage::kAccessNone;
    int32_t savedAccessLevel = storage::kLevelNone;
    uint64_t savedAccessHolder = 0;

    // 16. server request flags and the server's access mode byte.
    uint8_t serverRequestFlags[3] = {};
    uint8_t serverAccessMode = 0;

    uint8_t multiUser = 0;            // 17. shared by several workstations
    uint8_t shared = 0;               // 18. opened shared although single-user; must exist
    uint16_t fitTolerance = 0;        // 19. bytes a block may reach beyond the known size
    uint8_t sharedLockSlot = 0;       // 20. shared region-lock slot
    uint32_t bareName = 0;            // 21. bare name (no folder, no extension)
    uint32_t changeCountAtFlush = 0;  // 22. change counter at the last flush

    // 23. pacing of the hand-over of changes to the server.
    uint32_t serverChangeCount = 0;            // raised by every write, delete and server access
    uint32_t serverChangeCountHandedOver = 0;  // its value at the last hand-over
    uint32_t serverKnownSizeHandedOver = 0;    // known size at the last hand-over

    // 24. record-number table: capacity in entries and its holder.
    uint32_t batCapacity = 0;
    PtrRec batHolder;               // block "BAT: " + bare name
    BATElement* bat = nullptr;      // owner variable
    uint32_t batAllocatedSize = 0;  // allocated bytes

    uint16_t batTraceFlags = 0;            // 25. bits 2 and 3: entry traces; bit 5 set at open
    uint32_t changeCount2AtAccessEnd = 0;  // 26. second change counter at the end of the last access
    uint8_t accessed = 0;                  // 27. accessed mark

    // 28. the indexes, their count, the rebuild flag, the current index and the
    // held-record stack.
    IndexDeskriptor indexes[storage::kMaxIndexes];
    uint8_t indexCount = 0;
    uint8_t indexRebuild = 0;
    uint8_t currentIndex = 0;
    uint8_t heldCount = 0;
    uint32_t heldNumbers[storage::kMaxRecordLocks] = {};
    uint8_t heldIndexes[storage::kMaxRecordLocks] = {};

    uint16_t tableNumber = 0;  // 29. position in the catalogue

    // 30. two values given at open and kept for the table layer (the record size).
    uint32_t recordSize1 = 0;
    uint32_t recordSize2 = 0;

    // 31. offset of the last block ("LetzterSatz"); kept by every operation that
    // appends, frees or moves the last block.
    uint32_t letzterSatz = 0;

    // 32. server mode: the reload flag (while set no access is granted from the
    // server client's local shortcut), the data were loaded from the server, and
    // the server's out-of-band data said they are complete.
    uint8_t serverReload = 0;
    uint8_t loadedFromServer = 0;
    uint8_t serverComplete = 0;
    // 33. the images are flushable (set when the open succeeded,
    // storage/blockfile/imageuse.h).
    uint8_t imagesFlushable = 0;
};
