// The 35-byte header of a selection file (".FIL"), followed by the list: record
// numbers of 4 bytes each (little-endian) in index order, entry n (from 1) at
// offset 35 + 4 * (n - 1).
//
// FilKopf byte layout (little-endian):
//    0  2  selection field: the tested field's offset (field count), the record
//          size (procedure count)
//    2  2  reserved, zero
//    4  4  count of record numbers in the list
//    8  4  data file's creation date (PackedDate)
//   12  3  data file's creation time (PackedTime); an empty header has 255 in
//          the third byte
//   15  1  equality flag (field count), 0 (procedure count)
//   16  1  compare value (field count), 0 (procedure count)
//   17  1  format, 4
//   18  1  file number: 0 for field counts, the caller's for procedure counts
//   19  4  data change counter
//   23  8  installation identifier, two 32-bit halves (low half first)
//   31  4  reserved, zero
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/format/date.h"
#include "platform/byteorder.h"

struct FilKopf {
    static constexpr size_t kOffSelectionField = 0;  // 2
    static constexpr size_t kOffReserved1 = 2;       // 2
    static constexpr size_t kOffCount = 4;           // 4
    static constexpr size_t kOffDataDate = 8;        // 4
    static constexpr size_t kOffDataTime = 12;       // 3
    static constexpr size_t kOffEqual = 15;          // 1
    static constexpr size_t kOffCompareValue = 16;   // 1
    static constexpr size_t kOffFormat = 17;         // 1
    static constexpr size_t kOffFileNumber = 18;     // 1
    static constexpr size_t kOffDataChanges = 19;    // 4
    static constexpr size_t kOffInstallation = 23;   // 8
    static constexpr size_t kOffReserved2 = 31;      // 4
    static constexpr size_t kSize = 35;

    static constexpr uint8_t kFormat = 4;

    uint8_t bytes[kSize] = {};

    // An empty header: date 0, time 0 with 255 in its third byte.
    FilKopf() { bytes[kOffDataTime + 2] = 255; }

    uint16_t SelectionField() const { return platform::LoadLE16(bytes + kOffSelectionField); }
    int32_t Count() const { return platform::LoadLE32s(bytes + kOffCount); }
    PackedDate DataDate() const
    {
        return PackedDate(bytes[kOffDataDate + 3], bytes[kOffDataDate + 2], platform::LoadLE16s(bytes + kOffDataDate));
    }
    PackedTime DataTime() const
    {
        return PackedTime(bytes[kOffDataTime], bytes[kOffDataTime + 1], bytes[kOffDataTime + 2]);
    }
    uint8_t Equal() const { return bytes[kOffEqual]; }
    uint8_t CompareValue() const { return bytes[kOffCompareValue]; }
    uint8_t Format() const { return bytes[kOffFormat]; }
    uint8_t FileNumber() const { return bytes[kOffFileNumber]; }
    int32_t DataChanges() const { return platform::LoadLE32s(bytes + kOffDataChanges); }
    uint64_t Installation() const
    {
        return uint64_t(platform::LoadLE32(bytes + kOffInstallation)) |
               uint64_t(platform::LoadLE32(bytes + kOffInstallation + 4)) << 32;
    }

    void SetSelectionField(uint16_t v) { platform::StoreLE16(bytes + kOffSelectionField, v); }
    void SetCount(int32_t v) { platform::StoreLE32(bytes + kOffCount, uint32_t(v)); }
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
    void SetEqual(uint8_t v) { bytes[kOffEqual] = v; }
    void SetCompareValue(uint8_t v) { bytes[kOffCompareValue] = v; }
    void SetFormat(uint8_t v) { bytes[kOffFormat] = v; }
    void SetFileNumber(uint8_t v) { bytes[kOffFileNumber] = v; }
    void SetDataChanges(int32_t v) { platform::StoreLE32(bytes + kOffDataChanges, uint32_t(v)); }
    void SetInstallation(uint64_t v)
    {
        platform::StoreLE32(bytes + kOffInstallation, uint32_t(v));
        platform::StoreLE32(bytes + kOffInstallation + 4, uint32_t(v >> 32));
    }
};
static_assert(sizeof(FilKopf) == FilKopf::kSize, "the selection file header has 35 bytes");
