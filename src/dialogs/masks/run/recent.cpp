#include "dialogs/masks/run/recent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"
#include "storage/keybuild/keybuild.h"

void dialogs::RecentAdd(uint16_t table)
{
    if (!storage::IsDefinedTable(table))
        return;
    TabDef& t = Tab(table);
    const uint32_t n = t.mainKeyLength;
    if (!t.recentKeys || !t.recordBuffer || n == 0 || t.indexCount == 0)
        return;
    std::vector<uint8_t> key(std::max<uint32_t>(t.indexes[0].keyLength, n) + 1, 0);
    {
        storage::ScopedKeyBuildContext context(table, 0);
        DB_BaueIndexSchluessel(static_cast<const uint8_t*>(t.recordBuffer), key.data());
    }
    if (std::all_of(key.begin(), key.begin() + n, [](uint8_t b) { return b == 0; }))
        return;
    uint8_t* list = t.recentKeys;
    uint32_t at = storage::kRecentKeys - 1;  // the place that goes: the key's own, else the last
    for (uint32_t i = 0; i < storage::kRecentKeys; ++i)
        if (std::memcmp(list + i * n, key.data(), n) == 0) {
            at = i;
            break;
        }
    std::memmove(list + n, list, size_t(at) * n);
    std::memcpy(list, key.data(), n);
}
