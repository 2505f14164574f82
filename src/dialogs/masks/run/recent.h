// The list of recently used records of a table (TabDef::recentKeys: 25 main
// keys of the main-key length, the newest first; a key of zero bytes is an
// empty place).
#pragma once

#include <cstdint>

namespace dialogs {

// Moves the main key of the table's current record to the front of its recent
// list (nothing for a table without one or with an empty key).
void RecentAdd(uint16_t table);

}  // namespace dialogs
