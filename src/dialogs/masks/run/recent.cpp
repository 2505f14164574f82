/*
 * Adds the given table's current record to the recent list by briefly making that table current.
 */
#include "dialogs/masks/run/recent.h"

#include "storage/dictionary/catalogue.h"
#include "tables/recent/recent.h"

void dialogs::AddToRecentList(uint16_t table)
{
    uint16_t& current = storage::Dict().DBI_AktTabelle;
    const uint16_t previous = current;
    current = table;
    DB_RecentAdd();
    current = previous;
}
