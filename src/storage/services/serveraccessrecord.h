// The access record of a table access through the database server, as the
// storage layer fills and reads it: the group of tables asked for (the table
// itself first, then its friends), and per table what the server answered or
// what the storage layer hands back: the data block, the index blocks and the
// list of record locks, with the description of the holder of a refused access.
//
// The server client carries the data and index blocks unchanged in its
// descriptions; their contents are the storage layer's:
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
//
// The record is 1.4 MB: it lives on the heap and is taken from a small pool
// of the process (NewServerAccessRecord). An access uses the places of the
// tables of its group, mostly one or a few: the record remembers the largest
// table count it held (SetTableCount), and Clear and the return to the pool
// zero the header, the holder and the places below that count alone. Places
// at or beyond it were never written; every reader may count on them, and on
// every place of a record just taken, reading as zero.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/byteorder.h"

namespace storage {

// One data or index block.
template <uint32_t kInfoSize>
struct ServerBlock {
    static constexpr uint32_t kMaxRanges = 96;
    static constexpr uint32_t kOffKind = 0;
    static constexpr uint32_t kOffInfo = 4;
    static constexpr uint32_t kOffRanges = 4 + kInfoSize;
    static constexpr uint32_t kOffCount = kOffRanges + kMaxRanges * 8;
    static constexpr uint32_t kSize = kOffCount + 1;

    uint8_t bytes[kSize] = {};

    uint32_t Kind() const { return platform::LoadLE32(bytes + kOffKind); }
    void SetKind(uint32_t k) { platform::StoreLE32(bytes + kOffKind, k); }
    // Information word i (0 .. kInfoSize / 4 - 1).
    uint32_t Info(uint32_t i) const { return platform::LoadLE32(bytes + kOffInfo + 4 * i); }
    void SetInfo(uint32_t i, uint32_t v) { platform::StoreLE32(bytes + kOffInfo + 4 * i, v); }
    uint8_t RangeCount() const { return bytes[kOffCount]; }
    void SetRangeCount(uint8_t n) { bytes[kOffCount] = n; }
    // Range i (0 .. 95; not checked against the count).
    uint32_t From(uint32_t i) const { return platform::LoadLE32(bytes + kOffRanges + 8 * i); }
    uint32_t To(uint32_t i) const { return platform::LoadLE32(bytes + kOffRanges + 8 * i + 4); }
    void SetRange(uint32_t i, uint32_t from, uint32_t to)
    {
        platform::StoreLE32(bytes + kOffRanges + 8 * i, from);
        platform::StoreLE32(bytes + kOffRanges + 8 * i + 4, to);
    }
    // The 769 bytes of the ranges and their count (the wire form of a range list).
    uint8_t* Ranges() { return bytes + kOffRanges; }
    const uint8_t* Ranges() const { return bytes + kOffRanges; }
    // Kinds 4 and 6: the unpacked size.
    uint32_t UnpackedSize() const { return From(0); }
};

struct ServerDataBlock : ServerBlock<20> {
    enum : uint32_t { kSizeWord = 0, kRecordsWord = 1, kEmptyWord = 2, kFreedWord = 3, kLowestWord = 4 };
    uint32_t Size() const { return Info(kSizeWord); }
};
struct ServerIndexBlock : ServerBlock<12> {
    enum : uint32_t { kSizeWord = 0, kFreeHeadWord = 1, kRootWord = 2 };
    uint32_t Size() const { return Info(kSizeWord); }
};
static_assert(sizeof(ServerDataBlock) == 793, "a data block has 793 bytes");
static_assert(sizeof(ServerIndexBlock) == 785, "an index block has 785 bytes");

// Block kinds.
inline constexpr uint32_t kServerKindNone = 0;
inline constexpr uint32_t kServerKindSize = 1;
inline constexpr uint32_t kServerKindRanges = 2;
inline constexpr uint32_t kServerKindWhole = 3;
inline constexpr uint32_t kServerKindPacked = 4;
inline constexpr uint32_t kServerKindWholeCheck = 5;
inline constexpr uint32_t kServerKindPackedCheck = 6;

struct ServerAccessRecord {
    static constexpr uint32_t kMaxTables = 100;
    static constexpr uint32_t kMaxIndexes = 16;
    static constexpr uint32_t kMaxLocks = 12;
    static constexpr uint32_t kLockEntrySize = 70;
    static constexpr uint32_t kHolderSize = 80;

    // The answer's Befehl: bit 7 more parts follow (repeat), bits 0-6 the mode
    // granted.
    uint8_t answerBefehl = 0;
    uint32_t streamLength = 0;  // the bytes the server announced for the stream
    uint8_t tableCount = 0;     // 1 .. 100 (set with SetTableCount)
    // The largest table count held since the last clear (at most 100): the
    // places a use may have written lie below it.
    uint8_t placesHeld = 0;
    uint16_t tableNumbers[kMaxTables] = {};
    uint8_t indexCounts[kMaxTables] = {};
    uint32_t names[kMaxTables] = {};   // string-pool handles of the .DTA names
    uint32_t titles[kMaxTables] = {};  // and of the titles (0: none)
    ServerDataBlock data[kMaxTables];
    uint8_t locks[kMaxTables][kMaxLocks][kLockEntrySize] = {};
    ServerIndexBlock indexes[kMaxTables][kMaxIndexes];
    // The in-use information of a refused access, in the server client's layout
    // (80 bytes: reason 4, chain 8, table 2, computer number 2, computer name 30,
    // session 1, unused 1, user number 2, user name 30).
    uint8_t holder[kHolderSize] = {};

    void SetTableCount(uint8_t n)
    {
        tableCount = n;
        placesHeld = std::max(placesHeld, std::min<uint8_t>(n, kMaxTables));
    }
    // The places that may hold bytes: below the largest table count held (a
    // count stored without SetTableCount counts while it stands).
    uint32_t PlacesInUse() const { return std::min<uint32_t>(std::max(placesHeld, tableCount), kMaxTables); }
    // Zeroes the header, the holder and the places in use: the whole record
    // reads as zero afterwards.
    void Clear();
    // Whether every byte of the record is zero (a check for tests and for the
    // pool of builds with assertions).
    bool AllZero() const;
    uint32_t LockRecordNumber(uint32_t place, uint32_t e) const { return platform::LoadLE32(locks[place][e]); }
};

// Gives a record back to the pool (cleared as far as it was used).
struct ServerAccessRecordReturn {
    void operator()(ServerAccessRecord* record) const noexcept;
};
using ServerAccessRecordPtr = std::unique_ptr<ServerAccessRecord, ServerAccessRecordReturn>;

// A record that reads as zero throughout: from the pool when it holds one,
// else newly allocated. Safe from any thread.
ServerAccessRecordPtr NewServerAccessRecord();

// The records the pool keeps at most; beyond them a returned record is freed.
inline constexpr uint32_t kServerAccessRecordPoolSize = 4;
// The records the pool holds now (for tests).
uint32_t PooledServerAccessRecords();

}  // namespace storage
