// Call codes of the framework's start-up steps and global objects.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_STARTUP(X)                                                  \
    /* The work buffers and the string pool allocated by AllocDBIBuffers. */     \
    X(kCC_AllocMainBuffer, 50828)                                                \
    X(kCC_AllocGlobalBlock, 50829)                                               \
    X(kCC_AllocStringBuffer, 50830)                                              \
    /* The buffer owner's frees at process end. */                               \
    X(kCC_ExitFreeGlobalBlock, 52086)                                            \
    X(kCC_ExitFreeMainBuffer, 52087)                                             \
    /* Start values of the three last call-code chains of the database calls. */ \
    X(kCC_StartLZCC, 52165)                                                      \
    X(kCC_StartLUCC, 52166)                                                      \
    X(kCC_StartLUOCC, 52167)

namespace base {
KV_CALLCODE_TABLE(kCallCodesStartup, KV_CALLCODES_STARTUP)
}  // namespace base
