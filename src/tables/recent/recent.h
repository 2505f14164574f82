// The recently used records of a table: a table defined with a recent-key
// buffer (DB_Tabelle's last argument) keeps the keys of the last 25 records
// worked on, the most recent first. A key is the stored bytes of the key fields
// of the table's first index, in index order, as long as the table's main key
// (TabDef::mainKeyLength, which DB_Feld checks when it defines the key fields);
// the buffer holds 25 such keys back to back. An all-zero key is an empty place.
#pragma once

#include <cstdint>

namespace tables {

inline constexpr uint32_t kRecentPlaces = 25;

}  // namespace tables

// The recent-key length of a table (its main-key length); 0 for a number that
// names no defined table.
uint8_t DB_RecentKeyLength(uint16_t table);

// The current table's current record's recent key, DB_RecentKeyLength bytes
// into `key` (room for at least 255 bytes); the bytes behind a key field that
// would pass the main-key length are cut. Nothing for no defined table.
void DB_RecentKey(uint8_t* key);

// Puts the current record's key at the front of the current table's recent
// list: found at place 0 nothing moves; found at place i the places before it
// move one down; not found every place moves down and the last key falls off.
// Nothing for a table without a recent list, without a main key or with an
// all-zero key.
void DB_RecentAdd();

namespace tables {

// The key at a place of a table's recent list (null for a table without one or
// a place beyond the list).
const uint8_t* RecentPlace(uint16_t table, uint32_t place);
// Whether the place holds a key (not all zero).
bool RecentPlaceUsed(uint16_t table, uint32_t place);
// Removes a place: the later places move up and the last place becomes empty.
void RecentRemove(uint16_t table, uint32_t place);

}  // namespace tables
