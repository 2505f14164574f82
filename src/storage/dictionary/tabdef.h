// The table entry of the data dictionary: one TabDef per table, numbered 0, 1,
// 2, ... in definition order. DB_Tabelle sets it up, DB_Feld extends its field
// range and its indexes, DB_Open binds the record buffer; the storage layer works
// on its embedded file control block.
//
// An in-memory record: it keeps the fields of the dictionary and their order, not
// a packed layout. Names are string-pool handles (base/memory/stringpool.h).
#pragma once

#include <cstdint>

#include "base/format/date.h"
#include "storage/blockfile/bdatei.h"
#include "storage/dictionary/indexdef.h"
#include "storage/dictionary/tabprocs.h"
#include "storage/index/indexdeskriptor.h"
#include "storage/limits.h"

namespace storage {

// Table-entry limits that belong to the dictionary alone.
inline constexpr uint32_t kMaxFriendTables = 20;
inline constexpr uint32_t kMaxSecondaryListIndexes = 8;
inline constexpr uint32_t kMaxCountTables = 17;
inline constexpr uint32_t kMaxSubTableRefs = 1750;
inline constexpr uint32_t kRunningNumberTemplateLength = 22;
inline constexpr uint32_t kRecentKeys = 25;  // keys of the main-key length in a recent-key buffer

// "None" of the running-number field and the protocol table.
inline constexpr int32_t kNoRunningNumberField = -1;
inline constexpr uint16_t kNoProtocolTable = 0xFFFF;
// No sort order chosen yet in the record list; an empty secondary list entry.
inline constexpr uint8_t kNoListSort = 0xFF;
inline constexpr uint8_t kNoSecondaryIndex = 0xFF;

}  // namespace storage

struct TabDef {
    void* recordBuffer = nullptr;              // the caller's record buffer (DB_Open)
    const char* deleteQuestionText = nullptr;  // the table's own delete question
    PackedDate* fieldStamps = nullptr;         // one PackedDate per field after the record data, or null
    const uint8_t* rights = nullptr;           // the table's user-rights byte; null: all rights
    const uint8_t* sortChoice = nullptr;       // sort order a record list starts with; null: main order
    uint8_t* recentKeys = nullptr;             // room for 25 recent main keys; null: no recent list
    uint32_t reserved = 0;

    DB_TabProcs1 procs1;                 // first procedure group
    DB_ChooseProc chooseProc = nullptr;  // argument 3 of DB_Tabelle
    DB_FilterProc filterProc = nullptr;  // the record list's filter dialog
    DB_TabProcs2 procs2;                 // second procedure group
    uint32_t listSettings[3] = {};       // used by the record list when its caller gives none
    // The server values: the performance-counter time of the last server answer
    // for the table (serverclient/tables/answer.h); zeroed by DB_Open.
    int64_t lastServerAnswer = 0;
    // The procedures of the masks and lists beyond the two groups, the lookup
    // switch and the byte that allows the lookup (null: allowed).
    DB_TabProcs3 procs3;
    uint8_t lookupSwitch = 0;
    const uint8_t* lookupAllowed = nullptr;
    // Changed with every change of the table's data (a record written, created
    // or deleted here, new data from the server); lists and masks compare it.
    uint32_t changeStamp = 0;

    BDatei file;  // the file control block of the storage layer

    uint32_t name = 0;       // table name without extension (the data file's name)
    uint32_t extension = 0;  // file extension, 0 = none
    uint32_t title = 0;      // readable title
    uint16_t structureVersion = 1;
    uint32_t firstField = 0;         // global number of the first field
    uint32_t lastField = 0;          // of the last field; firstField - 1 while there is none
    uint32_t endOfKeyFields = 0;     // fields defined when the last index member was defined
    uint32_t firstMainKeyField = 0;  // the first HI / HIJ field
    uint8_t mainKeyFieldCount = 0;   // number of HI / HIJ fields
    uint32_t maskValue = 0;
    uint8_t indexCount = 0;  // IndexDef entries in use
    IndexDef indexes[storage::kMaxIndexes];
    // Per index, the table's own key builder and key text (used when the index's
    // key-field count has bit 7 set).
    struct KeyProcs {
        storage::IndexKeyBuilder builder = nullptr;
        storage::IndexKeyText text = nullptr;
    } keyProcs[storage::kMaxIndexes];
    uint32_t listTitle = 0;                                           // record-list name of the table, 0 = the title
    uint16_t friendTables[storage::kMaxFriendTables] = {};            // 0 = empty
    uint8_t secondaryListIndexes[storage::kMaxSecondaryListIndexes];  // index numbers; kNoSecondaryIndex = empty
    uint32_t filterParameter = 0;
    uint16_t filterCaption = 0;  // language text of the filter dialog's caption
    uint8_t countTableCount = 0;
    uint16_t countTables[storage::kMaxCountTables] = {};
    uint8_t appFlag = 0;                 // argument 5 of DB_Tabelle
    uint8_t subTableClearExclusion = 0;  // not cleared as a sub-table of another
    uint8_t clearGuard = 0;              // DB_Clear notes (1) or leaves the table alone (2 and more)
    uint8_t memoryOnly = 0;              // the name begins with "MEMVAR"
    uint8_t branchCount = 0;             // branch variants tried by seeks and reads
    int32_t runningNumberField = storage::kNoRunningNumberField;  // the LFDNR field
    uint8_t runningNumberDateMode = 0;                            // 0 per date, 1 per year, 2 ignore the date
    char runningNumberTemplate[storage::kRunningNumberTemplateLength] = {};  // '*' marks digit places
    uint32_t runningNumberRange[2] = {};                                     // start and end, 0 = none
    uint32_t poolLevel = 0;                            // the string pool's fill level after name, title and extension
    uint8_t stampMode = 0;                             // non-zero: the record structure carries the field stamps
    uint8_t inUse = 0;                                 // 1 from definition until close
    uint8_t listSortSelection = storage::kNoListSort;  // sort order chosen in the record list
    uint16_t freshnessPeriod = 0;                      // set by DB_Open (0 becomes 10)
    uint8_t mainKeyLength = 0;                         // sum of the storage lengths of the HI / HIJ fields
    uint16_t subTableRefCount = 0;
    uint32_t subTableRefs[storage::kMaxSubTableRefs] = {};  // fields of other tables referring here with SF_
    uint32_t openValue = 0;                                 // argument 10 of DB_Open
    uint8_t protocolOn = 0;
    uint16_t protocolReserve = 0;
    uint16_t protocolPrefixLength = 0;  // record bytes copied from the main record
    uint8_t protocolKind = 0;           // 0-3: which two bytes after the prefix are recorded
    uint16_t protocolTable = storage::kNoProtocolTable;

    TabDef()
    {
        for (uint8_t& i : secondaryListIndexes)
            i = storage::kNoSecondaryIndex;
    }
};
