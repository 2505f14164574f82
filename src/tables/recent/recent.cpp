/*
 * Keeps each table's recent list as a move-to-front array of fixed-length keys in
 * TabDef::recentKeys. DB_RecentKey builds the current record's key from the first index's key
 * fields. DB_RecentAdd uses that key to move or insert it at place 0, and RecentPlace,
 * RecentPlaceUsed and RecentRemove read and shrink the list. The list functions act only on a
 * defined table that has a recent buffer and a nonzero main-key length.
 */
#include "tables/recent/recent.h"

#include <algorithm>
#include <cstring>

#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "storage/dictionary/tabdef.h"

// The 25 places must match the storage layer's count of recent keys, so that place * mainKeyLength
// stays inside the buffer.
static_assert(tables::kRecentPlaces == storage::kRecentKeys);

namespace {

bool AllZero(const uint8_t* p, uint32_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TabDef* RecentTable(uint16_t table)
{
    if (!storage::IsDefinedTable(table))
        return nullptr;
    TabDef& t = Tab(table);
    if (!t.recentKeys || t.mainKeyLength == 0)
        return nullptr;
    return &t;
}

}  // namespace

uint8_t DB_RecentKeyLength(uint16_t table) { return storage::IsDefinedTable(table) ? Tab(table).mainKeyLength : 0; }

void DB_RecentKey(uint8_t* key)
{
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    if (!key || !storage::IsDefinedTable(table))
        return;
    const TabDef& t = Tab(table);
    const uint32_t n = t.mainKeyLength;
    // The key is zeroed first, so a table without a record buffer or an index gives an all-zero
    // key, which DB_RecentAdd ignores.
    std::memset(key, 0, n);
    if (!t.recordBuffer || t.indexCount == 0)
        return;
    const uint8_t* record = static_cast<const uint8_t*>(t.recordBuffer);
    const IndexDef& index = t.indexes[0];
    uint32_t at = 0;
    for (uint8_t k = 0; k < index.KeyPositions() && k < 8 && at < n; ++k) {
        const uint32_t field = index.keyFields[k];
        if (!storage::OwnsField(t, field))
            continue;
        const FeldDef& f = Feld(field);
        // Example: with a 10-byte main key and key fields of 4 and 8 bytes, the first field fills
        // bytes 0-3 and only 6 of the second's 8 bytes are copied.
        const uint32_t take = std::min<uint32_t>(f.length, n - at);
        std::memcpy(key + at, record + f.offset, take);
        at += take;
    }
}

void DB_RecentAdd()
{
    TabDef* t = RecentTable(storage::Dict().DBI_AktTabelle);
    if (!t)
        return;
    const uint32_t n = t->mainKeyLength;
    // 256 bytes hold any main-key length, since DB_RecentKeyLength returns it as one byte.
    uint8_t key[256];
    DB_RecentKey(key);
    if (AllZero(key, n))
        return;
    uint8_t* list = t->recentKeys;
    uint32_t at = tables::kRecentPlaces - 1;  // the place that goes: the key's own, else the last
    for (uint32_t i = 0; i < tables::kRecentPlaces; ++i)
        if (std::memcmp(list + i * n, key, n) == 0) {
            at = i;
            break;
        }
    // Places 0..at-1 move down one and overwrite place at. Found at 3, places 0-2 go to 1-3; not
    // found, places 0-23 go to 1-24 and the old 24 is lost.
    std::memmove(list + n, list, size_t(at) * n);
    std::memcpy(list, key, n);
}

const uint8_t* tables::RecentPlace(uint16_t table, uint32_t place)
{
    const TabDef* t = RecentTable(table);
    if (!t || place >= kRecentPlaces)
        return nullptr;
    return t->recentKeys + place * t->mainKeyLength;
}

bool tables::RecentPlaceUsed(uint16_t table, uint32_t place)
{
    const uint8_t* p = RecentPlace(table, place);
    // A table without a list or a place beyond 24 gives null and so false.
    return p && !AllZero(p, Tab(table).mainKeyLength);
}

void tables::RecentRemove(uint16_t table, uint32_t place)
{
    TabDef* t = RecentTable(table);
    if (!t || place >= kRecentPlaces)
        return;
    const uint32_t n = t->mainKeyLength;
    uint8_t* list = t->recentKeys;
    // Removing place 24 moves nothing and only empties the last place; removing place 0 shifts
    // places 1-24 up.
    std::memmove(list + place * n, list + (place + 1) * n, size_t(kRecentPlaces - 1 - place) * n);
    std::memset(list + (kRecentPlaces - 1) * n, 0, n);
}
