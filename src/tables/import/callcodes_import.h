// Call codes of the fixed-length import.
#pragma once

#include "base/callcode/callcode_table.h"

namespace tables {

#define KV_CALLCODES_IMPORT(X)                                                \
    X(kCC_FestImportTabelle, 50445) /* the table "MemVar2" of its masks */    \
    X(kCC_FestImportAblage, 52221)  /* the clipboard block: internal error */ \
    X(kCC_FestImportAendern, 52964) /* the mask that changes a field */       \
    X(kCC_FestImportAnsicht, 52965) /* the mask that shows a field */
KV_CALLCODE_TABLE(kCallCodesImport, KV_CALLCODES_IMPORT)

}  // namespace tables
