// Call codes of the language pool (its block record, growth, packing and
// release) and of the global table's load.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LANGUAGE_POOL(X)                                            \
    X(kCC_LangPoolFree, 52081)     /* the pool's block freed (exit, reset) */    \
    X(kCC_LangPoolRegister, 52719) /* the pool's block record registered */      \
    X(kCC_LangPoolAdd, 52721)      /* the pool allocated or grown by an add */   \
    X(kCC_LangPoolCompact, 52919)  /* the marked blocks packed after the load */ \
    X(kCC_LangAddTextGrow, 50824)  /* the pool grown for a text */               \
    X(kCC_LangAddTextFirst, 50825) /* the pool allocated for a text */           \
    X(kCC_LangAddByteGrow, 50826)  /* the pool grown for a step byte */          \
    X(kCC_LangAddByteFirst, 50827) /* the pool allocated for a step byte */      \
    X(kCC_LangMissingBox, 33000)   /* the box of the missing-text count */

namespace base {
KV_CALLCODE_TABLE(kCallCodesLanguagePool, KV_CALLCODES_LANGUAGE_POOL)
}  // namespace base
