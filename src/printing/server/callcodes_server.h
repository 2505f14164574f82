// Call codes of the print server.
#pragma once

#include "base/callcode/callcode_table.h"

namespace printing {

#define KV_CALLCODES_DRUCKSERVER(X)                                 \
    X(kCC_ServerPoolBlock, 50701) /* a string pool block */         \
    X(kCC_ServerPoolFree, 52049)  /* the pool blocks freed */       \
    X(kCC_DateipoolBild, 52491)   /* a file-pool picture fetched */ \
    X(kCC_FormularDaten, 52492)   /* the block of a form's data */
KV_CALLCODE_TABLE(kCallCodesDruckServer, KV_CALLCODES_DRUCKSERVER)

}  // namespace printing
