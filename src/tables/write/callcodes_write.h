// Call codes of writing, creating, deleting and locking records.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_WRITE(X)                                              \
    X(kCC_WrWrite, 31200)     /* DB_Write */                               \
    X(kCC_WrCreate, 31201)    /* DB_Create */                              \
    X(kCC_WrDelete, 31202)    /* DB_Delete */                              \
    X(kCC_WrRelease, 31203)   /* DB_ReleaseRec */                          \
    X(kCC_WrLock, 31204)      /* DB_SatzSperre */                          \
    X(kCC_WrLockObj, 31205)   /* DB_SatzSperreObj gives up its lock */     \
    X(kCC_WrTempClose, 31206) /* DB_TempTabelleObj closes its table */     \
    X(kCC_WrCheck, 31207)     /* the record checks of a write or create */ \
    X(kCC_WrStamps, 31208)    /* the change stamps of a write or create */ \
    X(kCC_WrClear, 31209)     /* DB_Clear */                               \
    X(kCC_WrClearOne, 31210)  /* DB_SatzLeeren */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesWrite, KV_CALLCODES_WRITE)
}  // namespace tables
