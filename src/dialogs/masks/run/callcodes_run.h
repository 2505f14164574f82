// Call codes of running masks: the run, preparing and storing records, the
// procedure bindings, commands and sub-pages.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_MASKRUN(X)                                                    \
    X(kCC_RunUseObj, 50475)         /* the main table held for the run */          \
    X(kCC_RunMainTable, 50570)      /* the main table made current */              \
    X(kCC_RunCount, 51307)          /* the record count of the run */              \
    X(kCC_EditMainTable, 50568)     /* DB_Edit: the main table made current */     \
    X(kCC_EditCheck, 51300)         /* DB_Edit: the record normalised */           \
    X(kCC_EditRead, 50641)          /* DB_Edit: the keyed read */                  \
    X(kCC_EditSeekNr, 50471)        /* DB_Edit: position after the read */         \
    X(kCC_EditSeekNew, 28942)       /* DB_Edit: seek of a new key */               \
    X(kCC_EditClearNew, 50687)      /* DB_Edit: cleared for a new record */        \
    X(kCC_EditSeekKey, 28943)       /* DB_Edit: seek by key */                     \
    X(kCC_EditKeyFill, 50853)       /* DB_Edit: seek of a zero-filled key */       \
    X(kCC_EditSeekAgain, 51841)     /* DB_Edit: seek after the not-found proc */   \
    X(kCC_EditGet, 50642)           /* DB_Edit: read with lock */                  \
    X(kCC_EditSeekNrHeld, 50472)    /* DB_Edit: position of a held record */       \
    X(kCC_EditSeekNrView, 50473)    /* DB_Edit: position of a viewed record */     \
    X(kCC_EditClearByKey, 50688)    /* DB_Edit: cleared for a new keyed record */  \
    X(kCC_EditRemember, 51301)      /* DB_Edit: the record remembered */           \
    X(kCC_EditRecordCopy, 51302)    /* DB_Edit: the record-copy procedure */       \
    X(kCC_EditViewGet, 52370)       /* DB_Edit: read for viewing */                \
    X(kCC_SaveMainTable, 50563)     /* SaveRecord: the main table made current */  \
    X(kCC_SavePin1, 51297)          /* SaveRecord: the remembered record */        \
    X(kCC_SavePin2, 51298)          /* SaveRecord: its key */                      \
    X(kCC_SavePin3, 51299)          /* SaveRecord: its copy */                     \
    X(kCC_SaveCheck, 52371)         /* SaveRecord: the record check */             \
    X(kCC_SaveCheckProc, 50564)     /* SaveRecord: the table's check proc */       \
    X(kCC_SaveUpdateUse, 50684)     /* SaveRecord: write access for an update */   \
    X(kCC_SaveLfdUpdate, 50685)     /* SaveRecord: running number, update */       \
    X(kCC_SaveSpecialWrite, 50466)  /* SaveRecord: the key-moving write */         \
    X(kCC_SaveWrite, 50943)         /* SaveRecord: the plain write */              \
    X(kCC_SaveProtocol, 51927)      /* SaveRecord: the change protocol */          \
    X(kCC_SaveRelease, 52329)       /* SaveRecord: the update's locks released */  \
    X(kCC_SaveLog, 50686)           /* SaveRecord: the server log line */          \
    X(kCC_SaveCreateUse, 50467)     /* SaveRecord: write access for a create */    \
    X(kCC_SaveLfdCreate, 50468)     /* SaveRecord: running number, create */       \
    X(kCC_SaveCreate, 50469)        /* SaveRecord: the create */                   \
    X(kCC_SaveCreateRelease, 52330) /* SaveRecord: a failed create's locks */      \
    X(kCC_SaveSeekNr, 50470)        /* SaveRecord: position of a created record */ \
    X(kCC_SaveReleaseRec, 28941)    /* SaveRecord: an unstored record released */  \
    X(kCC_ProcField, 52998)         /* DB_Proc: the field of a procedure */        \
    X(kCC_ZusatzField, 52996)       /* DB_ZusatzDaten: the page's flag field */    \
    X(kCC_ZusatzTooMany, 52372)     /* "zu viele Seiten" */                        \
    X(kCC_ZusatzTwice, 52373)       /* "Unterseite doppelt belegt" */              \
    X(kCC_EditWrongKind, 52374)     /* "Falsche Edit-Art" */                       \
    X(kCC_EditReadFailed, 52375)    /* text 882 */                                 \
    X(kCC_EditExists, 52376)        /* text 881 */                                 \
    X(kCC_DetailsMask, 52377)       /* the protocol details mask */                \
    X(kCC_CmdDropped, 52378)        /* the report of dropped commands */           \
    X(kCC_CmdRelease, 52379)        /* a record released by a command */           \
    X(kCC_CmdMainTable, 52380)      /* the main table made current */              \
    X(kCC_CmdClear, 52381)          /* the record cleared */                       \
    X(kCC_CmdNavigate, 52382)       /* a navigation step */                        \
    X(kCC_CmdSearchState, 52383)    /* message 802 */                              \
    X(kCC_CmdKeyChange, 52384)      /* message 1010 */                             \
    X(kCC_CmdDelete, 52385)         /* the record deleted */                       \
    X(kCC_CmdPendingWork, 52386)    /* command 40441 */                            \
    X(kCC_CmdCallback, 52387)       /* commands 40713, 40714 */                    \
    X(kCC_CmdNoProcedure, 52388)    /* message 507 of a procedure */               \
    X(kCC_CmdReread, 52389)         /* the record read again, text 874 */          \
    X(kCC_CmdNeedsStored, 52390)    /* text 875 */                                 \
    X(kCC_SubSearchState, 52391)    /* message 802 of a sub-page */                \
    X(kCC_SubUndefined, 52392)      /* "Unterseite nicht definiert." */            \
    X(kCC_SubMainTable, 52393)      /* the main table before a sub-page */         \
    X(kCC_SubBeyond, 52394)         /* message 507 of a sub-page */                \
    X(kCC_FieldList, 52395)         /* a field's record list */                    \
    X(kCC_FieldData, 52396)         /* a field's data and new buttons */           \
    X(kCC_FieldStep, 52397)         /* a field's step commands */

namespace dialogs {
KV_CALLCODE_TABLE(kCallCodesMaskRun, KV_CALLCODES_MASKRUN)
}  // namespace dialogs
