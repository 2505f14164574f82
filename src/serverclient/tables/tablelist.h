// The table-list record: a group of tables as the client and the database
// server describe it to each other, with per table its kind, table information,
// changed ranges, indexes and record-lock list, and the list of tables changed
// elsewhere. It is the parsed form of a description and the source of the one
// the client sends with its changes (serverclient/tables/description.h).
//
// Layout (1,419,721 bytes, little-endian; kept on the heap):
//
//   0        number of tables 1                   at most 100
//   1        table numbers 100 x 2
//   201      index entries per table 100 x 1      at most 16 each
//   301      table entries 100 x 793              kind 4, information 20, ranges 768, range count 1
//   79,601   lock lists 100 x 12 x 70             a list ends at the first record number 0
//   163,601  index entries 100 x 16 x 785         kind 4, information 12, ranges 768, range count 1
//   1,419,601 changed-table list 60 x 2           ended by 0
//
// Kinds 0 .. 7 are the storage layer's; kind 2 carries ranges, kinds 4 and 6
// carry 4 extra bytes in the first 4 bytes of the ranges. The accessors take
// indexes within the record's bounds (the caller checks them against the
// counts and the limits below).
#pragma once

#include <cstdint>

#include "platform/byteorder.h"
#include "serverclient/wirefield.h"

namespace serverclient {

struct TableList {
    static constexpr uint32_t kMaxTables = 100;
    static constexpr uint32_t kMaxIndexes = 16;
    static constexpr uint32_t kMaxLocks = 12;
    static constexpr uint32_t kMaxChanged = 60;
    static constexpr uint32_t kMaxRanges = 96;
    static constexpr uint32_t kMaxKind = 7;
    static constexpr uint32_t kLockEntrySize = 70;
    static constexpr uint32_t kRangeSize = 8;

    // One table or index entry.
    static constexpr uint32_t kTableInfoSize = 20;
    static constexpr uint32_t kIndexInfoSize = 12;
    static constexpr uint32_t kRangesSize = kMaxRanges * kRangeSize;                   // 768
    static constexpr uint32_t kTableEntrySize = 4 + kTableInfoSize + kRangesSize + 1;  // 793
    static constexpr uint32_t kIndexEntrySize = 4 + kIndexInfoSize + kRangesSize + 1;  // 785

    static constexpr WireField kTableCount{0, 1};
    static constexpr WireField kTableNumbers{1, kMaxTables * 2};
    static constexpr WireField kIndexCounts{201, kMaxTables};
    static constexpr WireField kTables{301, kMaxTables* kTableEntrySize};
    static constexpr WireField kLockLists{79'601, kMaxTables* kMaxLocks* kLockEntrySize};
    static constexpr WireField kIndexes{163'601, kMaxTables* kMaxIndexes* kIndexEntrySize};
    static constexpr WireField kChangedTables{1'419'601, kMaxChanged * 2};
    static constexpr uint32_t kSize = 1'419'721;

    uint8_t bytes[kSize] = {};

    // Makes the record read as all zero again. Only the places below the
    // table count (numbers, index counts, table entries, lock lists, index
    // entries) are cleared, with the count and the changed-table list: a writer
    // raises the count with the places it fills.
    void Clear();

    uint8_t TableCount() const { return bytes[kTableCount.offset]; }
    void SetTableCount(uint8_t n) { bytes[kTableCount.offset] = n; }
    uint16_t TableNumber(uint32_t t) const { return platform::LoadLE16(bytes + kTableNumbers.offset + 2 * t); }
    void SetTableNumber(uint32_t t, uint16_t v) { platform::StoreLE16(bytes + kTableNumbers.offset + 2 * t, v); }
    uint8_t IndexCount(uint32_t t) const { return bytes[kIndexCounts.offset + t]; }
    void SetIndexCount(uint32_t t, uint8_t n) { bytes[kIndexCounts.offset + t] = n; }

    // Table entry t and index entry i of table t: kind (4), information, ranges
    // (768; the extra bytes of kinds 4 and 6 in the first 4) and range count (1).
    uint8_t* TableEntry(uint32_t t) { return bytes + kTables.offset + t * kTableEntrySize; }
    const uint8_t* TableEntry(uint32_t t) const { return bytes + kTables.offset + t * kTableEntrySize; }
    uint8_t* IndexEntry(uint32_t t, uint32_t i)
    {
        return bytes + kIndexes.offset + (t * kMaxIndexes + i) * kIndexEntrySize;
    }
    const uint8_t* IndexEntry(uint32_t t, uint32_t i) const
    {
        return bytes + kIndexes.offset + (t * kMaxIndexes + i) * kIndexEntrySize;
    }
    // Lock entry e of table t (70 bytes, the first 4 the record number).
    uint8_t* LockEntry(uint32_t t, uint32_t e)
    {
        return bytes + kLockLists.offset + (t * kMaxLocks + e) * kLockEntrySize;
    }
    const uint8_t* LockEntry(uint32_t t, uint32_t e) const
    {
        return bytes + kLockLists.offset + (t * kMaxLocks + e) * kLockEntrySize;
    }
    uint16_t ChangedTable(uint32_t i) const { return platform::LoadLE16(bytes + kChangedTables.offset + 2 * i); }
    void SetChangedTable(uint32_t i, uint16_t v) { platform::StoreLE16(bytes + kChangedTables.offset + 2 * i, v); }
};
static_assert(sizeof(TableList) == TableList::kSize, "the table-list record has 1,419,721 bytes");
static_assert(FieldsInLayoutOrder({TableList::kTableCount, TableList::kTableNumbers, TableList::kIndexCounts,
                                   TableList::kTables, TableList::kLockLists, TableList::kIndexes,
                                   TableList::kChangedTables},
                                  0, TableList::kSize));

// The fields of a table or index entry (at the entry's start).
struct EntryFields {
    uint32_t infoSize;  // 20 for a table, 12 for an index

    static uint32_t Kind(const uint8_t* e) { return platform::LoadLE32(e); }
    static void SetKind(uint8_t* e, uint32_t k) { platform::StoreLE32(e, k); }
    static uint8_t* Info(uint8_t* e) { return e + 4; }
    static const uint8_t* Info(const uint8_t* e) { return e + 4; }
    uint8_t* Ranges(uint8_t* e) const { return e + 4 + infoSize; }
    const uint8_t* Ranges(const uint8_t* e) const { return e + 4 + infoSize; }
    uint8_t RangeCount(const uint8_t* e) const { return e[4 + infoSize + TableList::kRangesSize]; }
    void SetRangeCount(uint8_t* e, uint8_t n) const { e[4 + infoSize + TableList::kRangesSize] = n; }
};
inline constexpr EntryFields kTableFields{TableList::kTableInfoSize};
inline constexpr EntryFields kIndexFields{TableList::kIndexInfoSize};

}  // namespace serverclient
