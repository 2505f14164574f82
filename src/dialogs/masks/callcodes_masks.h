// Call codes of the masks: definition, field-definition language and services.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_MASKS(X)                                                        \
    X(kCC_MaskUseObj, 50474)           /* the mask's table use object */             \
    X(kCC_MaskFieldArray, 50854)       /* the field array allocated */               \
    X(kCC_MaskMerkSize2, 50855)        /* remembered record by the second size */    \
    X(kCC_MaskMerkSize1, 50856)        /* remembered record by the record size */    \
    X(kCC_MaskMainTable, 50569)        /* the main table made current */             \
    X(kCC_MaskFreeTree, 52094)         /* tree elements freed */                     \
    X(kCC_MaskFreeMerk, 52095)         /* remembered record freed */                 \
    X(kCC_MaskFreeFields, 52096)       /* field array freed */                       \
    X(kCC_MFeldNotFound, 52254)        /* message 503: no such field */              \
    X(kCC_MFeldLookup, 52994)          /* field lookup of DB_MFeldByName */          \
    X(kCC_MFeldPin, 51305)             /* the field array pinned */                  \
    X(kCC_MFeldFull, 52253)            /* message 508: capacity reached */           \
    X(kCC_MFeldUnknownToken, 52252)    /* message 502: unknown token */              \
    X(kCC_MFeldNoParent, 52241)        /* message 505: no key field of the link */   \
    X(kCC_MFeldMoved, 51796)           /* the field array moved while pinned */      \
    X(kCC_MFeldRadioNumber, 52243)     /* message 501: "RB" without a good number */ \
    X(kCC_MFeldFlagField, 52991)       /* lookup of an '@?' field */                 \
    X(kCC_MFeldTextField, 52992)       /* lookup of an '@=' field */                 \
    X(kCC_MFeldLockFirst, 52244)       /* message 501: first number of a lock */     \
    X(kCC_MFeldLockSecond, 52245)      /* message 501: second number of a lock */    \
    X(kCC_MFeldLockZDB, 52246)         /* message 501: ZDB number */                 \
    X(kCC_MFeldLockZPB, 52247)         /* message 501: ZPB number */                 \
    X(kCC_MFeldLockTXT, 52248)         /* message 501: TXT number */                 \
    X(kCC_MFeldLockHWT, 52249)         /* message 501: HWT number */                 \
    X(kCC_MFeldLockRHT, 52250)         /* message 501: RHT number */                 \
    X(kCC_MFeldLockBTX, 52251)         /* message 501: BTX number */                 \
    X(kCC_MFeldLockTarget, 52993)      /* lookup of a lock target field */           \
    X(kCC_MFeldPage, 52261)            /* message 501: page beyond the mask's */     \
    X(kCC_MaskLockTableFull, 52262)    /* "Zu viele Sperrfelder!" */                 \
    X(kCC_MFeldDuplicate, 52263)       /* duplicate control id */                    \
    X(kCC_MFeldDuplicateTab, 52264)    /* duplicate id on other tab pages */         \
    X(kCC_MaskWrongTable, 52265)       /* "DB_Maske_Init() - Falsche Tabelle" */     \
    X(kCC_OkSetMissing, 52266)         /* "OkSet ist NULL!" */                       \
    X(kCC_SnapshotTake, 50850)         /* "Mask-Merk" allocated */                   \
    X(kCC_SnapshotRestore, 51286)      /* records restored */                        \
    X(kCC_SnapshotCompare, 51287)      /* records compared */                        \
    X(kCC_SnapshotCompareBlock, 51790) /* the block of the comparison */             \
    X(kCC_SnapshotFree, 52091)         /* "Mask-Merk" freed */

namespace dialogs {
KV_CALLCODE_TABLE(kCallCodesMasks, KV_CALLCODES_MASKS)
}  // namespace dialogs
