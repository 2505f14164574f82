// Call codes of the change protocol.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_PROTOCOL(X)                                         \
    X(kCC_ProtoUse, 52360)    /* the protocol table made current */      \
    X(kCC_ProtoSeek, 52361)   /* the seek behind the record's entries */ \
    X(kCC_ProtoLast, 52362)   /* the last entry of the table */          \
    X(kCC_ProtoPred, 52363)   /* the entry before the seek's place */    \
    X(kCC_ProtoGet, 52364)    /* the record of the last entry read */    \
    X(kCC_ProtoCreate, 52365) /* an entry created */                     \
    X(kCC_ProtoFailed, 52366) /* an entry that was not created reported */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesProtocol, KV_CALLCODES_PROTOCOL)
}  // namespace tables
