// The two layouts of the conversion tests and the kill child
// (tests/helpers/kv_convert_kill.cpp): "Kunde" in version 1 (Name A 10 main key,
// Ort A 8, Betrag U: 22 bytes) and version 2 (Plz A 5 inserted, Betrag now L,
// version raised: 27 bytes), with the values record i holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/extras/extras.h"

namespace converttest {

inline constexpr uint32_t kSizeV1 = 22;
inline constexpr uint32_t kSizeV2 = 27;

inline void DefineV1(const char* name = "Kunde")
{
    DB_Tabelle(name);
    DB_Strukturversion(1);
    DB_Feld("Name A 10 HI");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag U");
}

inline void DefineV2(const char* name = "Kunde")
{
    DB_Tabelle(name);
    DB_Strukturversion(2);
    DB_Feld("Name A 10 HI");
    DB_Feld("Plz A 5");
    DB_Feld("Ort A 8");
    DB_Feld("Betrag L");
}

inline std::string NameOf(uint32_t i)
{
    char b[16];
    std::snprintf(b, sizeof b, "N%07u", i);
    return b;
}
inline std::string OrtOf(uint32_t i) { return std::string("O").append(std::to_string(i % 1000)); }
inline int32_t BetragOf(uint32_t i) { return int32_t(i * 7 + 1); }

inline std::vector<uint8_t> RecordV1(uint32_t i)
{
    std::vector<uint8_t> r(kSizeV1, 0);
    const std::string n = NameOf(i), o = OrtOf(i);
    std::memcpy(r.data(), n.data(), n.size());
    std::memcpy(r.data() + 10, o.data(), o.size());
    platform::StoreLE32(r.data() + 18, uint32_t(BetragOf(i)));
    return r;
}

inline std::vector<uint8_t> RecordV2(uint32_t i)
{
    std::vector<uint8_t> r(kSizeV2, 0);
    const std::string n = NameOf(i), o = OrtOf(i);
    std::memcpy(r.data(), n.data(), n.size());
    std::memcpy(r.data() + 15, o.data(), o.size());
    platform::StoreLE32(r.data() + 23, uint32_t(BetragOf(i)));
    return r;
}

}  // namespace converttest
