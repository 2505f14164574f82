// The mask's entry into the recently used records of its table
// (tables/recent/recent.h).
#pragma once

#include <cstdint>

namespace dialogs {

// DB_RecentAdd for the table's current record, whichever table is current; the
// current table stays as it was.
void AddToRecentList(uint16_t table);

}  // namespace dialogs
