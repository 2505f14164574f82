// The limits of the database engine, in one place. Every engine module checks
// against these and refuses with an error instead of damaging a file or an image.
#pragma once

#include <cstdint>

#include "base/startup/globals.h"

namespace storage {

// A data file stays below 2 GiB: block offsets are signed 32-bit in the format
// (record-number entries keep bit 31 for freed blocks).
inline constexpr uint32_t kMaxDataFileSize = 0x7FFFFFFFu;

// The limit that the writes, the allocation and the open hold a data file to:
// kMaxDataFileSize, lowered only by tests so that a full file is small.
inline uint32_t& DataFileLimitSetting()
{
    static uint32_t limit = kMaxDataFileSize;
    return limit;
}
inline uint32_t DataFileLimit() { return DataFileLimitSetting(); }

// Record numbers run from 1 to 99,999,999; 1 to 9 are the table's own records.
inline constexpr uint32_t kMaxRecordNumber = 99'999'999u;
inline constexpr uint32_t kFirstUserRecordNumber = 10u;
inline constexpr uint32_t kReservedRecordNumbers = 9u;

// The largest stored form of a record (after packing) and the block buffer that
// holds one block of it with its 16-byte header.
inline constexpr uint32_t kMaxStoredRecord = 200'000u;
inline constexpr uint32_t kBlockBufferSize = kMaxStoredRecord + 16u;

// Stored key length of an index (compare length at most 76 with the counter).
inline constexpr uint32_t kMaxKeyLength = 80u;

// Catalogue sizes.
inline constexpr uint32_t kMaxTables = 260u;  // table numbers 0..259; 260 (base::kNoTable) means none
inline constexpr uint32_t kMaxFields = 70'000u;
inline constexpr uint32_t kMaxEnumTexts = 511u;
inline constexpr uint32_t kMaxIndexes = 12u;

// Key positions of an index: 1 to 8, without gaps.
inline constexpr uint32_t kMinKeyPosition = 1u;
inline constexpr uint32_t kMaxKeyPositions = 8u;

// Client slots of an image: each keeps its own known size (the launcher uses 0).
inline constexpr uint32_t kClientSlots = 5u;

// Records a table locks at the same time, and the server's lock list of a table.
inline constexpr uint32_t kMaxRecordLocks = 12u;
inline constexpr uint32_t kServerLockEntries = 120u;

}  // namespace storage
