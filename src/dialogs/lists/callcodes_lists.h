// Call codes of the record lists, the recent list and DB_VL.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LISTS(X)                                                       \
    X(kCC_DataVLBind, 50017)          /* DataVL binds a use object (+ index) */     \
    X(kCC_DataVLBegin, 50117)         /* BeginDataAccess */                         \
    X(kCC_DataVLEnd, 50118)           /* EndDataAccess */                           \
    X(kCC_DataVLWriteLock, 50119)     /* WriteLock */                               \
    X(kCC_DataVLTransaction, 50120)   /* range delete: the transaction */           \
    X(kCC_DataVLRangeDelete, 50121)   /* range delete */                            \
    X(kCC_DataVLDeleteOne, 50122)     /* delete of the current record */            \
    X(kCC_DataVLJoin, 50480)          /* a linked record read for a row */          \
    X(kCC_DataVLSortUse, 50484)       /* next sort order: the main index */         \
    X(kCC_DataVLSortUseIndex, 50485)  /* next sort order: a list index */           \
    X(kCC_DataVLFilterCount, 50490)   /* full-text count */                         \
    X(kCC_DataVLEdit, 50590)          /* edit and new */                            \
    X(kCC_DataVLClear, 50665)         /* new: the record cleared */                 \
    X(kCC_DataVLLfdNr, 50267)         /* new: the running number */                 \
    X(kCC_DataVLSave, 50692)          /* record buffers saved and put back */       \
    X(kCC_DataVLRangeSpecial, 50694)  /* range delete with the dependencies */      \
    X(kCC_DataVLSaveBlock, 50696)     /* a save block grown */                      \
    X(kCC_DataVLRangePlain, 50929)    /* range delete without the check */          \
    X(kCC_DataVLRangeWrite, 50930)    /* range delete: written instead */           \
    X(kCC_DataVLDeleteSpecial, 50931) /* delete with the dependency check */        \
    X(kCC_DataVLDeleteWrite, 50932)   /* delete: written instead */                 \
    X(kCC_DataVLCollect, 50956)       /* the dependencies collected */              \
    X(kCC_DataVLRowColour, 51759)     /* the row colour procedure */                \
    X(kCC_DataVLSelect, 51760)        /* the select procedure in the filter */      \
    X(kCC_DataVLReport, 52180)        /* range delete report with kept */           \
    X(kCC_DataVLReportAll, 52181)     /* range delete report */                     \
    X(kCC_DataVLRelease, 52326)       /* EndDataAccess gives up */                  \
    X(kCC_DataVLRangeRelease, 50004)  /* range delete: a lock given up */           \
    X(kCC_DataVLColourPrepare, 52465) /* the row colour preparation */              \
    X(kCC_DataVLColourRow, 52466)     /* the preparation before a row */            \
    X(kCC_DataVLSelectBegin, 52467)   /* the filter's begin procedure */            \
    X(kCC_DataVLSelectEnd, 52468)     /* the filter's end procedure */              \
    X(kCC_DataVLKeyRead, 64990)       /* key-list mode: the read */                 \
    X(kCC_DataVLCount, 50491)         /* the rows counted */                        \
    X(kCC_DataVLSeek, 50492)          /* the current record's position */           \
    X(kCC_DataVLRead, 50493)          /* a row read by position */                  \
    X(kCC_DBVLSave, 50494)            /* DB_VL saves the record */                  \
    X(kCC_DBVLUse, 50495)             /* DB_VL makes the table current */           \
    X(kCC_DBVLClear, 50496)           /* DB_VL clears the record */                 \
    X(kCC_DBVLRead, 50497)            /* DB_VL reads the chosen record */           \
    X(kCC_DataVLUseList, 50498)       /* the list's table and index made current */ \
    X(kCC_DataVLSearch, 50499)        /* the search's row found in the index */     \
    X(kCC_VLF9Procedure, 52139)       /* F9: the application's procedure's table use */

namespace dialogs {
KV_CALLCODE_TABLE(kCallCodesLists, KV_CALLCODES_LISTS)
}  // namespace dialogs
