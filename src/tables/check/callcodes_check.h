// Call codes of the record checks.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_CHECK(X)                                      \
    X(kCC_CheckMessage, 31100)   /* a check message is shown */    \
    X(kCC_CheckReference, 31101) /* a referenced record is read */ \
    X(kCC_CheckDateRule, 31102)  /* DB_DatumRegelPruefen */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesCheck, KV_CALLCODES_CHECK)
}  // namespace tables
