// Call codes of the dates, amounts and the typed-field formatter.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_VALUES(X)                                  \
    /* The error box when the program's own path is unknown. */ \
    X(kCC_GetProgramFileTime, 52226)

namespace base {
KV_CALLCODE_TABLE(kCallCodesValues, KV_CALLCODES_VALUES)
}  // namespace base
