// The in-use information that the database server sends with a refused lock and
// with access answers: who holds a table or record, and why (80 bytes,
// little-endian). The server client reads it from the answers; the storage
// layer reads the holder of a refused access from its access record.
//
// The holder's names come from the peer: they are read only within their fields
// and shown only through ShownName, which masks control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wirefield.h"

namespace storage {

using platform::FieldsInLayoutOrder;
using platform::WireField;

struct InUseInfo {
    static constexpr WireField kReason{0, 4};          // reason code; its low byte selects the text
    static constexpr WireField kChain{4, 8};           // call-code chain of the holder's lock
    static constexpr WireField kTable{12, 2};          // table number concerned
    static constexpr WireField kComputerNr{14, 2};     // the holder's computer number
    static constexpr WireField kComputerName{16, 30};  // the holder's computer name
    static constexpr WireField kSessionNr{46, 1};      // the holder's session number, 0 none
    static constexpr WireField kUnused{47, 1};
    static constexpr WireField kUserNr{48, 2};     // the holder's user number
    static constexpr WireField kUserName{50, 30};  // the holder's user name
    static constexpr uint32_t kSize = 80;

    uint8_t bytes[kSize] = {};

    uint32_t Reason() const { return uint32_t(kReason.Load(bytes)); }
    uint64_t Chain() const { return kChain.Load(bytes); }
    uint16_t Table() const { return uint16_t(kTable.Load(bytes)); }
    uint16_t ComputerNr() const { return uint16_t(kComputerNr.Load(bytes)); }
    uint8_t SessionNr() const { return uint8_t(kSessionNr.Load(bytes)); }
    uint16_t UserNr() const { return uint16_t(kUserNr.Load(bytes)); }
    // The names as received: at most 30 characters, up to the first zero byte.
    std::string_view ComputerName() const { return kComputerName.Text(bytes); }
    std::string_view UserName() const { return kUserName.Text(bytes); }
};
static_assert(sizeof(InUseInfo) == InUseInfo::kSize, "the in-use information has 80 bytes");
static_assert(FieldsInLayoutOrder({InUseInfo::kReason, InUseInfo::kChain, InUseInfo::kTable, InUseInfo::kComputerNr,
                                   InUseInfo::kComputerName, InUseInfo::kSessionNr, InUseInfo::kUnused,
                                   InUseInfo::kUserNr, InUseInfo::kUserName},
                                  0, InUseInfo::kSize));

// A name from the peer as it may be shown: control characters (below 0x20 and
// 0x7F) become '?'; the length stays as it is.
std::string ShownName(std::string_view name);

}  // namespace storage
