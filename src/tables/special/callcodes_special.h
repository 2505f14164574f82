// Call codes of the special write and delete.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_SPECIAL(X)                                               \
    X(kCC_SpWrite, 31400)       /* DB_SpecialWrite */                         \
    X(kCC_SpWriteInner, 31401)  /* DBI_SpecialWrite */                        \
    X(kCC_SpDelete, 31402)      /* DB_SpecialDelete */                        \
    X(kCC_SpDeleteInner, 31403) /* DBI_SpecialDelete */                       \
    X(kCC_SpAccess, 31404)      /* the write access on the tables involved */ \
    X(kCC_SpScan, 31405)        /* the scan of a referring table */           \
    X(kCC_SpUpdate, 31406)      /* a referring record changed or deleted */   \
    X(kCC_SpRestore, 31407)     /* a held record read and locked again */     \
    X(kCC_SpLimits, 31408)      /* too many referring tables or fields */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesSpecial, KV_CALLCODES_SPECIAL)
}  // namespace tables
