// The table-list record: a group of tables as the client and the database
// server describe it to each other, with per table its data block, its index
// blocks and its record-lock list, and the list of tables changed elsewhere.
// The storage layer fills the group and the blocks for a request and reads the
// answer's from it; the server client parses a description into it and builds
// the one it sends with the changes from it (serverclient/tables/description.h).
//
// Layout (1,419,721 bytes, little-endian, packed; kept on the heap):
//
//   0        number of tables 1                   at most 100
//   1        table numbers 100 x 2
//   201      index entries per table 100 x 1      at most 16 each
//   301      data blocks 100 x 793                kind 4, information 20, ranges 768, range count 1
//   79,601   lock lists 100 x 12 x 70             a list ends at the first record number 0
//   163,601  index blocks 100 x 16 x 785          kind 4, information 12, ranges 768, range count 1
//   1,419,601 changed-table list 60 x 2           ended by 0
//
// and behind it, outside the layout, the largest table count held since the
// record was last cleared. An access uses the places of the tables of its
// group, mostly one or a few: Clear zeroes the places below that count alone.
// Places at or beyond it were never written; every reader may count on them
// reading as zero.
//
// The blocks' contents are the storage layer's:
//
//   data block (793 bytes): kind 4, information 20 {size 4, records less 9 4,
//       empty entries 4, freed entries 4, lowest changed offset 4}, changed
//       ranges 769 (96 x {from 4, to 4}, count 1)
//   index block (785 bytes): kind 4, information 12 {size 4, free-list head 4,
//       root 4}, changed ranges 769
//
// Kinds: 0 nothing changed, 1 only the size, 2 the listed ranges follow in the
// stream, 3 the whole file follows, 4 the whole file follows packed, 5 and 6
// as 3 and 4 with a check and repair wanted. For kinds 4 and 6 the size is the
// packed length in the stream and the first range word the unpacked size.
// The lowest changed offset of an answer is the write mark of a hand-over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"
#include "platform/wirefield.h"

namespace storage {

// A little-endian 16-bit number at any address.
struct Le16 {
    uint8_t bytes[2] = {};

    operator uint16_t() const { return platform::LoadLE16(bytes); }
    Le16& operator=(uint16_t v)
    {
        platform::StoreLE16(bytes, v);
        return *this;
    }
};

// One data or index block: kind, information words (named by the two kinds
// below), the changed ranges and their count.
template <uint32_t kInfoSize>
struct ServerBlock {
    static constexpr uint32_t kMaxRanges = 96;
    static constexpr platform::WireField kKind{0, 4};
    static constexpr platform::WireField kInfo{kKind.End(), kInfoSize};
    static constexpr platform::WireField kRanges{kInfo.End(), kMaxRanges * 8};  // {from 4, to 4} each
    static constexpr platform::WireField kRangeCount{kRanges.End(), 1};
    static constexpr uint32_t kSize = kRangeCount.End();

    uint8_t bytes[kSize] = {};

    uint32_t Kind() const { return uint32_t(kKind.Load(bytes)); }
    void SetKind(uint32_t k) { kKind.Store(bytes, k); }
    uint8_t RangeCount() const { return uint8_t(kRangeCount.Load(bytes)); }
    void SetRangeCount(uint8_t n) { kRangeCount.Store(bytes, n); }
    // Range i (0 .. 95; not checked against the count).
    uint32_t From(uint32_t i) const { return platform::LoadLE32(bytes + kRanges.offset + 8 * i); }
    uint32_t To(uint32_t i) const { return platform::LoadLE32(bytes + kRanges.offset + 8 * i + 4); }
    void SetRange(uint32_t i, uint32_t from, uint32_t to)
    {
        platform::StoreLE32(bytes + kRanges.offset + 8 * i, from);
        platform::StoreLE32(bytes + kRanges.offset + 8 * i + 4, to);
    }
    // The 769 bytes of the ranges and their count (the wire form of a range list).
    uint8_t* Ranges() { return bytes + kRanges.offset; }
    const uint8_t* Ranges() const { return bytes + kRanges.offset; }
    // Kinds 4 and 6: the unpacked size.
    uint32_t UnpackedSize() const { return From(0); }

protected:
    uint32_t Word(const platform::WireField& f) const { return uint32_t(f.Load(bytes)); }
    void SetWord(const platform::WireField& f, uint32_t v) { f.Store(bytes, v); }
};

// A table's data block; its information words name the data image.
struct ServerDataBlock : ServerBlock<20> {
    static constexpr platform::WireField kFileSize{kInfo.offset, 4};    // the image's size
    static constexpr platform::WireField kRecords{kFileSize.End(), 4};  // records less the 9 reserved
    static constexpr platform::WireField kEmptyEntries{kRecords.End(), 4};
    static constexpr platform::WireField kFreedEntries{kEmptyEntries.End(), 4};
    static constexpr platform::WireField kLowestChanged{kFreedEntries.End(), 4};  // the write mark of a hand-over

    uint32_t Size() const { return Word(kFileSize); }
    void SetSize(uint32_t v) { SetWord(kFileSize, v); }
    uint32_t Records() const { return Word(kRecords); }
    void SetRecords(uint32_t v) { SetWord(kRecords, v); }
    uint32_t EmptyEntries() const { return Word(kEmptyEntries); }
    void SetEmptyEntries(uint32_t v) { SetWord(kEmptyEntries, v); }
    uint32_t FreedEntries() const { return Word(kFreedEntries); }
    void SetFreedEntries(uint32_t v) { SetWord(kFreedEntries, v); }
    uint32_t LowestChanged() const { return Word(kLowestChanged); }
    void SetLowestChanged(uint32_t v) { SetWord(kLowestChanged, v); }
};
// An index block; its information words name the index image.
struct ServerIndexBlock : ServerBlock<12> {
    static constexpr platform::WireField kFileSize{kInfo.offset, 4};  // the image's size
    static constexpr platform::WireField kFreeHead{kFileSize.End(), 4};
    static constexpr platform::WireField kRoot{kFreeHead.End(), 4};

    uint32_t Size() const { return Word(kFileSize); }
    void SetSize(uint32_t v) { SetWord(kFileSize, v); }
    uint32_t FreeHead() const { return Word(kFreeHead); }
    void SetFreeHead(uint32_t v) { SetWord(kFreeHead, v); }
    uint32_t Root() const { return Word(kRoot); }
    void SetRoot(uint32_t v) { SetWord(kRoot, v); }
};
static_assert(sizeof(ServerDataBlock) == 793, "a data block has 793 bytes");
static_assert(sizeof(ServerIndexBlock) == 785, "an index block has 785 bytes");
static_assert(platform::FieldsInLayoutOrder({ServerDataBlock::kKind, ServerDataBlock::kFileSize,
                                             ServerDataBlock::kRecords, ServerDataBlock::kEmptyEntries,
                                             ServerDataBlock::kFreedEntries, ServerDataBlock::kLowestChanged,
                                             ServerDataBlock::kRanges, ServerDataBlock::kRangeCount},
                                            0, ServerDataBlock::kSize));
static_assert(ServerDataBlock::kInfo.offset == ServerIndexBlock::kInfo.offset);
static_assert(platform::FieldsInLayoutOrder({ServerIndexBlock::kKind, ServerIndexBlock::kFileSize,
                                             ServerIndexBlock::kFreeHead, ServerIndexBlock::kRoot,
                                             ServerIndexBlock::kRanges, ServerIndexBlock::kRangeCount},
                                            0, ServerIndexBlock::kSize));

// Block kinds.
inline constexpr uint32_t kServerKindNone = 0;
inline constexpr uint32_t kServerKindSize = 1;
inline constexpr uint32_t kServerKindRanges = 2;
inline constexpr uint32_t kServerKindWhole = 3;
inline constexpr uint32_t kServerKindPacked = 4;
inline constexpr uint32_t kServerKindWholeCheck = 5;
inline constexpr uint32_t kServerKindPackedCheck = 6;

// One entry of a table's record-lock list (70 bytes): a record locked by
// another station, with its holder.
struct ServerLockFields {
    static constexpr platform::WireField kRecordNr{0, 4};  // record number; 0 ends the list
    static constexpr platform::WireField kComputerNr{4, 2};
    static constexpr platform::WireField kSessionNr{6, 1};
    static constexpr platform::WireField kUnused{7, 1};
    static constexpr platform::WireField kComputerName{8, 30};
    static constexpr platform::WireField kUserName{38, 30};
    static constexpr platform::WireField kUserNr{68, 2};
    static constexpr uint32_t kSize = 70;
};
static_assert(platform::FieldsInLayoutOrder({ServerLockFields::kRecordNr, ServerLockFields::kComputerNr,
                                             ServerLockFields::kSessionNr, ServerLockFields::kUnused,
                                             ServerLockFields::kComputerName, ServerLockFields::kUserName,
                                             ServerLockFields::kUserNr},
                                            0, ServerLockFields::kSize));

struct TableList {
    static constexpr uint32_t kMaxTables = 100;
    static constexpr uint32_t kMaxIndexes = 16;
    static constexpr uint32_t kMaxLocks = 12;
    static constexpr uint32_t kMaxChanged = 60;
    static constexpr uint32_t kMaxRanges = 96;
    static constexpr uint32_t kMaxKind = 7;
    static constexpr uint32_t kLockEntrySize = ServerLockFields::kSize;
    static constexpr uint32_t kRangeSize = 8;
    static constexpr uint32_t kTableInfoSize = 20;
    static constexpr uint32_t kIndexInfoSize = 12;
    static constexpr uint32_t kRangesSize = kMaxRanges * kRangeSize;                   // 768
    static constexpr uint32_t kTableEntrySize = 4 + kTableInfoSize + kRangesSize + 1;  // 793
    static constexpr uint32_t kIndexEntrySize = 4 + kIndexInfoSize + kRangesSize + 1;  // 785
    static constexpr uint32_t kSize = 1'419'721;                                       // the layout's bytes

    uint8_t tableCount = 0;  // 1 .. 100 (set with SetTableCount)
    Le16 tableNumbers[kMaxTables] = {};
    uint8_t indexCounts[kMaxTables] = {};
    ServerDataBlock data[kMaxTables];
    uint8_t locks[kMaxTables][kMaxLocks][kLockEntrySize] = {};
    ServerIndexBlock indexes[kMaxTables][kMaxIndexes];
    Le16 changedTables[kMaxChanged] = {};
    // The largest table count held since the last clear (at most 100): the
    // places a use may have written lie below it.
    uint8_t placesHeld = 0;

    // The layout's bytes (kSize of them).
    const uint8_t* Bytes() const { return &tableCount; }

    void SetTableCount(uint8_t n)
    {
        tableCount = n;
        placesHeld = std::max(placesHeld, std::min<uint8_t>(n, kMaxTables));
    }
    uint8_t TableCount() const { return tableCount; }
    // The places that may hold bytes: below the largest table count held (a
    // count stored without SetTableCount counts while it stands).
    uint32_t PlacesInUse() const { return std::min<uint32_t>(std::max(placesHeld, tableCount), kMaxTables); }
    // Makes the layout read as all zero again: the places in use (numbers,
    // index counts, blocks, lock lists), the count and the changed-table list
    // are cleared (a few KB for a group of a few tables instead of the 1.4 MB).
    // The count of places held stays, for the places of a record that holds
    // the list (ServerAccessRecord::Clear ends it).
    void Clear();

    // The accessors take indexes within the record's bounds (the caller checks
    // them against the counts and the limits above).
    uint16_t TableNumber(uint32_t t) const { return tableNumbers[t]; }
    void SetTableNumber(uint32_t t, uint16_t v) { tableNumbers[t] = v; }
    uint8_t IndexCount(uint32_t t) const { return indexCounts[t]; }
    void SetIndexCount(uint32_t t, uint8_t n) { indexCounts[t] = n; }
    // Data block t and index block i of table t as bytes: kind (4),
    // information, ranges (768; the extra bytes of kinds 4 and 6 in the first
    // 4) and range count (1).
    uint8_t* TableEntry(uint32_t t) { return data[t].bytes; }
    const uint8_t* TableEntry(uint32_t t) const { return data[t].bytes; }
    uint8_t* IndexEntry(uint32_t t, uint32_t i) { return indexes[t][i].bytes; }
    const uint8_t* IndexEntry(uint32_t t, uint32_t i) const { return indexes[t][i].bytes; }
    // Lock entry e of table t (ServerLockFields).
    uint8_t* LockEntry(uint32_t t, uint32_t e) { return locks[t][e]; }
    const uint8_t* LockEntry(uint32_t t, uint32_t e) const { return locks[t][e]; }
    uint32_t LockRecordNumber(uint32_t t, uint32_t e) const
    {
        return uint32_t(ServerLockFields::kRecordNr.Load(locks[t][e]));
    }
    uint16_t ChangedTable(uint32_t i) const { return changedTables[i]; }
    void SetChangedTable(uint32_t i, uint16_t v) { changedTables[i] = v; }
};
static_assert(alignof(TableList) == 1, "the table list is packed");
static_assert(offsetof(TableList, tableNumbers) == 1);
static_assert(offsetof(TableList, indexCounts) == 201);
static_assert(offsetof(TableList, data) == 301);
static_assert(offsetof(TableList, locks) == 79'601);
static_assert(offsetof(TableList, indexes) == 163'601);
static_assert(offsetof(TableList, changedTables) == 1'419'601);
static_assert(offsetof(TableList, placesHeld) == TableList::kSize, "the count of places held follows the layout");
static_assert(sizeof(TableList::data[0]) == TableList::kTableEntrySize);
static_assert(sizeof(TableList::indexes[0][0]) == TableList::kIndexEntrySize);

// The fields of a table or index entry (at the entry's start), for code that
// handles both kinds alike.
struct EntryFields {
    platform::WireField info;        // the information words as one block
    platform::WireField ranges;      // the ranges
    platform::WireField rangeCount;  // their count

    static uint32_t Kind(const uint8_t* e) { return uint32_t(ServerDataBlock::kKind.Load(e)); }
    static void SetKind(uint8_t* e, uint32_t k) { ServerDataBlock::kKind.Store(e, k); }
    // The information words start at the same place in both kinds.
    static uint8_t* Info(uint8_t* e) { return e + ServerDataBlock::kInfo.offset; }
    static const uint8_t* Info(const uint8_t* e) { return e + ServerDataBlock::kInfo.offset; }
    uint8_t* Ranges(uint8_t* e) const { return e + ranges.offset; }
    const uint8_t* Ranges(const uint8_t* e) const { return e + ranges.offset; }
    uint8_t RangeCount(const uint8_t* e) const { return uint8_t(rangeCount.Load(e)); }
    void SetRangeCount(uint8_t* e, uint8_t n) const { rangeCount.Store(e, n); }
};
inline constexpr EntryFields kTableFields{ServerDataBlock::kInfo, ServerDataBlock::kRanges,
                                          ServerDataBlock::kRangeCount};
inline constexpr EntryFields kIndexFields{ServerIndexBlock::kInfo, ServerIndexBlock::kRanges,
                                          ServerIndexBlock::kRangeCount};

}  // namespace storage
