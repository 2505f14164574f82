// Call codes of the running numbers.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LFDNR(X)                                      \
    X(kCC_LfdSearch, 31300) /* DBI_SetLfdNr positions and reads */ \
    X(kCC_LfdUse, 31301)    /* the table made current for the search */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesLfdNr, KV_CALLCODES_LFDNR)
}  // namespace tables
