// The 84-byte header of a data file (".DTA"), at offset 0.
//
// Byte layout (little-endian, packed):
//    0  24  reserved (zero; the first 8 bytes are also cleared by packing)
//   24   8  offset of the first block ("ErsterSatz") as last set by the conversion
//           or the chain check; 0 in a fresh header
//   32   4  creation date (PackedDate: signed 16-bit year, month, day)
//   36   1  reserved
//   37   3  creation time (PackedTime: hour, minute, second)
//   40   8  offset of the last block ("LetzterSatz") as last set by packing, the
//           conversion or the chain check; the running value lives in BDatei
//   48   8  file size as last written by the header write (high half always 0)
//   56   4  change counter (signed), raised by every write or delete of a record
//   60   2  format version (7; 5 is the old layout)
//   62   2  reserved
//   64   4  second change counter (signed), raised at the end of a local access
//           that wrote an index header
//   68  16  reserved, cleared by the conversion
//
// The bytes are only ever reached through the accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/format/date.h"
#include "platform/byteorder.h"

struct DTAKopf {
    static constexpr size_t kOffReserved0 = 0;      // 24
    static constexpr size_t kOffErsterSatz = 24;    // 8
    static constexpr size_t kOffCreationDate = 32;  // 4
    static constexpr size_t kOffReserved36 = 36;    // 1
    static constexpr size_t kOffCreationTime = 37;  // 3
    static constexpr size_t kOffLetzterSatz = 40;   // 8
    static constexpr size_t kOffFileSize = 48;      // 8
    static constexpr size_t kOffChangeCount = 56;   // 4
    static constexpr size_t kOffVersion = 60;       // 2
    static constexpr size_t kOffReserved62 = 62;    // 2
    static constexpr size_t kOffChangeCount2 = 64;  // 4
    static constexpr size_t kOffReserved68 = 68;    // 4
    static constexpr size_t kOffReserved72 = 72;    // 4
    static constexpr size_t kOffReserved76 = 76;    // 8
    static constexpr size_t kSize = 84;

    // Offset of the first block, right behind the header.
    static constexpr uint32_t kErsterSatz = 84;
    static constexpr uint16_t kVersionCurrent = 7;
    static constexpr uint16_t kVersionOld = 5;

    uint8_t bytes[kSize] = {};

    void Clear() { std::memset(bytes, 0, kSize); }

    uint64_t ErsterSatz() const { return platform::LoadLE64(bytes + kOffErsterSatz); }
    PackedDate CreationDate() const
    {
        return PackedDate(bytes[kOffCreationDate + 3], bytes[kOffCreationDate + 2],
                          platform::LoadLE16s(bytes + kOffCreationDate));
    }
    PackedTime CreationTime() const
    {
        return PackedTime(bytes[kOffCreationTime], bytes[kOffCreationTime + 1], bytes[kOffCreationTime + 2]);
    }
    uint64_t LetzterSatz() const { return platform::LoadLE64(bytes + kOffLetzterSatz); }
    uint64_t FileSize() const { return platform::LoadLE64(bytes + kOffFileSize); }
    int32_t ChangeCount() const { return platform::LoadLE32s(bytes + kOffChangeCount); }
    uint16_t Version() const { return platform::LoadLE16(bytes + kOffVersion); }
    int32_t ChangeCount2() const { return platform::LoadLE32s(bytes + kOffChangeCount2); }

    void SetErsterSatz(uint64_t v) { platform::StoreLE64(bytes + kOffErsterSatz, v); }
    void SetCreationDate(const PackedDate& d)
    {
        platform::StoreLE16(bytes + kOffCreationDate, uint16_t(d.year));
        bytes[kOffCreationDate + 2] = d.month;
        bytes[kOffCreationDate + 3] = d.day;
    }
    void SetCreationTime(const PackedTime& t)
    {
        bytes[kOffCreationTime] = t.hour;
        bytes[kOffCreationTime + 1] = t.minute;
        bytes[kOffCreationTime + 2] = t.second;
    }
    void SetLetzterSatz(uint64_t v) { platform::StoreLE64(bytes + kOffLetzterSatz, v); }
    // The high half is always written as 0.
    void SetFileSize(uint32_t v) { platform::StoreLE64(bytes + kOffFileSize, v); }
    void SetChangeCount(int32_t v) { platform::StoreLE32(bytes + kOffChangeCount, uint32_t(v)); }
    void SetVersion(uint16_t v) { platform::StoreLE16(bytes + kOffVersion, v); }
    void SetChangeCount2(int32_t v) { platform::StoreLE32(bytes + kOffChangeCount2, uint32_t(v)); }

    // A fresh header: all zero, version 7, the given creation date and time.
    static DTAKopf Fresh(const PackedDate& date, const PackedTime& time)
    {
        DTAKopf k;
        k.SetVersion(kVersionCurrent);
        k.SetCreationDate(date);
        k.SetCreationTime(time);
        return k;
    }
};
static_assert(sizeof(DTAKopf) == DTAKopf::kSize, "the data file header has 84 bytes");
