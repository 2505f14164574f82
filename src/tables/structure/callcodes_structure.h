// Call codes of the stored structure anchor and the structure check.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_STRUCTURE(X)                                            \
    X(kCC_ChkStruktur, 32000)        /* Chk_Struktur */                      \
    X(kCC_ChkLeseAnker, 32001)       /* Chk_LeseAnker reads record 1 */      \
    X(kCC_ChkLeseFortsetzung, 32002) /* the continuation record 4 */         \
    X(kCC_ChkSchreibeAnker, 32003)   /* Chk_SchreibeAnker writes record 1 */ \
    X(kCC_ChkSchreibeMarke, 32004)   /* the continuation marker */           \
    X(kCC_ChkUmkopieren, 32005)      /* Dat_Umkopieren from the check */     \
    X(kCC_ChkTransaktion, 32006)     /* the end of the conversion's transaction */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesStructure, KV_CALLCODES_STRUCTURE)
}  // namespace tables
