// Call codes of the print server.
#pragma once

#include "base/callcode/callcode_table.h"

namespace printing {

#define KV_CALLCODES_DRUCKSERVER(X)                         \
    X(kCC_ServerPoolBlock, 50701) /* a string pool block */ \
    X(kCC_ServerPoolFree, 52049)  /* the pool blocks freed */
KV_CALLCODE_TABLE(kCallCodesDruckServer, KV_CALLCODES_DRUCKSERVER)

}  // namespace printing
