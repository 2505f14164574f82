// Call codes of the language pool (its block record, growth, packing and release).
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LANGUAGE_POOL(X)                                          \
    X(kCC_LangPoolFree, 52081)     /* the pool's block freed (exit, reset) */  \
    X(kCC_LangPoolRegister, 52719) /* the pool's block record registered */    \
    X(kCC_LangPoolAdd, 52721)      /* the pool allocated or grown by an add */ \
    X(kCC_LangPoolCompact, 52919)  /* the marked blocks packed after the load */

namespace base {
KV_CALLCODE_TABLE(kCallCodesLanguagePool, KV_CALLCODES_LANGUAGE_POOL)
}  // namespace base
