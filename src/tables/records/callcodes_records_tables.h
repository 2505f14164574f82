// Call codes of the record interface of the table layer.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_TABLERECORDS(X)                                  \
    X(kCC_RiFirst, 30100)         /* DB_First */                      \
    X(kCC_RiLast, 30101)          /* DB_Last */                       \
    X(kCC_RiNext, 30102)          /* DB_Next */                       \
    X(kCC_RiPred, 30103)          /* DB_Pred */                       \
    X(kCC_RiSeekNr, 30104)        /* DB_SeekNr */                     \
    X(kCC_RiSeek, 30105)          /* DB_Seek and its branch tries */  \
    X(kCC_RiGoAndGet, 30106)      /* DB_GoAndGet */                   \
    X(kCC_RiGoAndGetFast, 30107)  /* DB_GoAndGetFast */               \
    X(kCC_RiGet, 30108)           /* DB_Get */                        \
    X(kCC_RiNextGet, 30109)       /* DB_NextGet */                    \
    X(kCC_RiRead, 30110)          /* DB_Read and its key variation */ \
    X(kCC_RiLastAccessed, 30111)  /* DB_GetLastAccessed */            \
    X(kCC_RiLastSeekNr, 30112)    /* DB_GetLastSeekNr */              \
    X(kCC_RiCount, 30209)         /* DB_Count */                      \
    X(kCC_RiCountWithProc, 30210) /* DB_CountWithProc */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesTableRecords, KV_CALLCODES_TABLERECORDS)
}  // namespace tables
