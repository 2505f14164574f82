// Call codes of the language table (loading, its record status and the import).
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LANGUAGE(X)                                                 \
    X(kCC_LangCloseAfterLoad, 50010) /* close the table after loading */         \
    X(kCC_LangCloseNoCurrent, 50011) /* the same when no table was current */    \
    X(kCC_LangFirst, 50255)          /* first record of the table */             \
    X(kCC_LangUseByName, 50597)      /* the table made current by name */        \
    X(kCC_LangGet, 50598)            /* the first record read */                 \
    X(kCC_LangNextGet, 50599)        /* every further record read */             \
    X(kCC_LangHoldCurrent, 50602)    /* the caller's current table held */       \
    X(kCC_LangOpen, 51597)           /* opening the table */                     \
    X(kCC_LangImportUse, 51154)      /* the import makes the table current */    \
    X(kCC_LangImportRead, 51155)     /* the import reads the stored record */    \
    X(kCC_LangImportWrite, 51156)    /* the import writes the record back */     \
    X(kCC_LangImportMissing, 33001)  /* the box of a number not in the table */  \
    X(kCC_LangImportClose, 33003)    /* the import closes the table it opened */ \
    X(kCC_LangBuildCreate, 33005)    /* the build tool stores a record */        \
    X(kCC_LangBuildClose, 33006)     /* the build tool closes the table */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesLanguage, KV_CALLCODES_LANGUAGE)
}  // namespace tables
