// Named fields of byte records: the records the server client and the
// storage layer exchange, and the wire records of the protocol.
//
// A record is one type that names its fields in layout order, each with its
// offset and length, and reads and writes them only through the little-endian
// helpers of platform/byteorder.h (never a reference into the bytes of a field).
// One static_assert per record checks with FieldsInLayoutOrder that the fields
// follow each other without a gap or an overlap and end at the record's size.
//
//     static constexpr WireField kPortNr{82, 4};
//     uint32_t PortNr() const { return uint32_t(kPortNr.Load(bytes)); }
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/byteorder.h"

namespace platform {

struct WireField {
    uint32_t offset;
    uint32_t length;

    constexpr uint32_t End() const { return offset + length; }

    // A number field of 1 to 8 bytes, unsigned, little-endian.
    uint64_t Load(const uint8_t* record) const
    {
        const uint8_t* p = record + offset;
        switch (length) {
            case 1:
                return *p;
            case 2:
                return LoadLE16(p);
            case 4:
                return LoadLE32(p);
            case 8:
                return LoadLE64(p);
            default: {
                uint64_t v = 0;
                for (uint32_t i = length < 8 ? length : 8; i-- > 0;)
                    v = v << 8 | p[i];
                return v;
            }
        }
    }
    // Stores the low bytes of `v` that fit the field (of 1 to 8 bytes).
    void Store(uint8_t* record, uint64_t v) const
    {
        uint8_t* p = record + offset;
        switch (length) {
            case 1:
                *p = uint8_t(v);
                break;
            case 2:
                StoreLE16(p, uint16_t(v));
                break;
            case 4:
                StoreLE32(p, uint32_t(v));
                break;
            case 8:
                StoreLE64(p, v);
                break;
            default:
                for (uint32_t i = 0; i < length && i < 8; ++i)
                    p[i] = uint8_t(v >> (8 * i));
                break;
        }
    }
    // A text field: the characters up to its first zero byte (all of them when
    // the text fills the field).
    std::string_view Text(const uint8_t* record) const
    {
        const char* p = reinterpret_cast<const char*>(record + offset);
        uint32_t n = 0;
        while (n < length && p[n] != 0)
            ++n;
        return {p, n};
    }
};

// True when the fields start at `start`, each one right behind the one before,
// and the last one ends at `end`.
constexpr bool FieldsInLayoutOrder(std::initializer_list<WireField> fields, uint32_t start, uint32_t end)
{
    uint32_t at = start;
    for (const WireField& f : fields) {
        if (f.offset != at || f.length == 0)
            return false;
        at = f.End();
    }
    return at == end;
}

}  // namespace platform
