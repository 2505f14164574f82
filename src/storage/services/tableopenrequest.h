// The table-open request: what a table in server mode tells the database
// server when it registers (163 bytes, little-endian). The storage layer fills
// it as it opens a table; the server client sends it as it stands and names
// the table by its short name in its messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/wirefield.h"

namespace storage {

struct TableOpenRequest {
    static constexpr platform::WireField kTableNr{0, 2};
    static constexpr platform::WireField kCreate{2, 1};          // 1: the server may create the table
    static constexpr platform::WireField kShortName{3, 9};       // the bare name, zero-ended when shorter
    static constexpr platform::WireField kGrowthReserve{12, 4};  // bytes the image grows beyond its size
    static constexpr platform::WireField kIndexCount{16, 1};
    static constexpr platform::WireField kRequest1{17, 4};  // the caller's two values
    static constexpr platform::WireField kRequest2{21, 4};
    static constexpr platform::WireField kReserved{25, 138};  // zero
    static constexpr uint32_t kSize = 163;

    uint8_t bytes[kSize] = {};

    uint16_t TableNr() const { return uint16_t(kTableNr.Load(bytes)); }
    void SetTableNr(uint16_t v) { kTableNr.Store(bytes, v); }
    bool Create() const { return kCreate.Load(bytes) != 0; }
    void SetCreate(bool v) { kCreate.Store(bytes, v ? 1 : 0); }
    // The name up to its first zero byte (all 9 characters when it fills the field).
    std::string_view ShortName() const { return kShortName.Text(bytes); }
    // Keeps at most 8 characters, so that a zero byte always ends the name.
    void SetShortName(std::string_view name)
    {
        std::memset(bytes + kShortName.offset, 0, kShortName.length);
        std::memcpy(bytes + kShortName.offset, name.data(), std::min<size_t>(name.size(), kShortName.length - 1));
    }
    uint32_t GrowthReserve() const { return uint32_t(kGrowthReserve.Load(bytes)); }
    void SetGrowthReserve(uint32_t v) { kGrowthReserve.Store(bytes, v); }
    uint8_t IndexCount() const { return uint8_t(kIndexCount.Load(bytes)); }
    void SetIndexCount(uint8_t v) { kIndexCount.Store(bytes, v); }
    uint32_t Request1() const { return uint32_t(kRequest1.Load(bytes)); }
    void SetRequest1(uint32_t v) { kRequest1.Store(bytes, v); }
    uint32_t Request2() const { return uint32_t(kRequest2.Load(bytes)); }
    void SetRequest2(uint32_t v) { kRequest2.Store(bytes, v); }
};
static_assert(sizeof(TableOpenRequest) == TableOpenRequest::kSize, "the table-open request has 163 bytes");
static_assert(platform::FieldsInLayoutOrder({TableOpenRequest::kTableNr, TableOpenRequest::kCreate,
                                             TableOpenRequest::kShortName, TableOpenRequest::kGrowthReserve,
                                             TableOpenRequest::kIndexCount, TableOpenRequest::kRequest1,
                                             TableOpenRequest::kRequest2, TableOpenRequest::kReserved},
                                            0, TableOpenRequest::kSize));

}  // namespace storage
