// The index entry of the data dictionary: at most twelve per table, in creation
// order (index number = position). DB_Feld creates and extends them through the
// index keywords; the key builder, the index files and the record lists read
// them.
//
// An in-memory record: it keeps the fields of the dictionary and their order,
// not a packed layout.
#pragma once

#include <cstdint>

namespace storage {

// Bit 7 of IndexDef::keyFieldCount: the index uses the table's own pair of key
// procedures instead of the standard ones.
inline constexpr uint8_t kIndexOwnKeyProcs = 0x80;

}  // namespace storage

struct IndexDef {
    uint32_t name = 0;           // pool handle of the index name; the index file is named after it
    uint8_t keyLength = 0;       // sum of the key-part lengths of its fields
    uint8_t keyFieldCount = 0;   // key positions in use (low 7 bits); kIndexOwnKeyProcs
    uint8_t mFlag = 0;           // SIM_: several records may share a key (a 4-byte counter follows each key)
    uint8_t jFlag = 0;           // SIJ_, HIJ: date fields enter the key as one year byte
    uint32_t keyFields[8] = {};  // global field numbers by key position 1..8; DBI_FeldZahl = position unset

    // The number of key positions in use, without the procedure bit.
    uint8_t KeyPositions() const { return keyFieldCount & 0x7F; }
};
