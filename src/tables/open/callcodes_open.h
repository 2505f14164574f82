// Call codes of opening and closing tables.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_OPEN(X)                                                  \
    X(kCC_OpenGroesse, 30000)    /* the record size does not match */         \
    X(kCC_OpenLaeuft, 30001)     /* an open is already in progress */         \
    X(kCC_OpenIndexInit, 30002)  /* Index_Init of one index */                \
    X(kCC_OpenDatei, 30003)      /* BDatei::Init and Init2 */                 \
    X(kCC_OpenIndexDatei, 30004) /* Index_DateiInitialisierung */             \
    X(kCC_OpenRebuild, 30005)    /* the index rebuild after the open */       \
    X(kCC_OpenFreigabe, 30006)   /* the access taken for the open released */ \
    X(kCC_OpenSchliessen, 30007) /* the close after a failed open */          \
    X(kCC_Close, 30008)          /* DB_Close closes the files */              \
    X(kCC_OpenServer, 30009)     /* the table's data from the server */       \
    X(kCC_OpenDefinition, 30010) /* the table's definition checked */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesOpen, KV_CALLCODES_OPEN)
}  // namespace tables
