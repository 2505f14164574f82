// Small readers of the catalogue for the definition tests.
#pragma once

#include <string>

#include "base/memory/stringpool.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"

namespace deftest {

inline std::string Pool(uint32_t handle)
{
    const char* t = DBI_StringBufferText(handle);
    return t ? t : "";
}

inline uint32_t LastFieldNr() { return storage::Dict().fieldCount - 1; }
inline const FeldDef& LastField() { return Feld(LastFieldNr()); }
inline TabDef& LastTable() { return *storage::LastDefinedTable(); }
inline uint16_t LastTableNr() { return static_cast<uint16_t>(storage::Dict().DBI_AnzahlTabellen - 1); }

// The index of the table defined last with that name, or null.
inline const IndexDef* FindIndex(const char* name)
{
    const uint8_t nr = DB_SucheIndex(LastTableNr(), name);
    return nr == storage::kNoIndex ? nullptr : &LastTable().indexes[nr];
}

// The key position (1..8) of a field in an index, 0 when it is not in it.
inline int PositionOf(const IndexDef& x, uint32_t field)
{
    for (int k = 0; k < x.KeyPositions(); ++k) {
        if (x.keyFields[k] == field)
            return k + 1;
    }
    return 0;
}

}  // namespace deftest
