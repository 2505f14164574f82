// Call codes of counting and selections (27000-27099) and of the index
// transactions (27100-27199).
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_SELECTION(X)                                                    \
    /* Counting and selection files */                                               \
    X(kCC_IndexGetSatzZahl, 27000) /* Index_GetSatzZahl */                           \
    X(kCC_CountWithProc, 27001)    /* Index_CountWithProc */                         \
    X(kCC_IdxCache, 27002)         /* Idx_Cache */                                   \
    X(kCC_SelektionNr, 27003)      /* Idx_SelektionNr */                             \
    X(kCC_SelectionOpen, 27004)    /* the selection file opened */                   \
    X(kCC_SelectionWrite, 27005)   /* a range of the selection file written */       \
    X(kCC_SelectionRead, 27006)    /* a range of the selection file read */          \
    X(kCC_SelectionRecord, 27007)  /* a record read for a count */                   \
    X(kCC_SelectionGo, 27008)      /* the cursor to the first selected record */     \
    X(kCC_SelectionTest, 27009)    /* the test procedure of a count */               \
    X(kCC_SelectionClose, 27010)   /* the selection file closed, the window freed */ \
    /* Index transactions */                                                         \
    X(kCC_IdxTransaktionsAnfang, 27100) /* Index_TransaktionsAnfang */               \
    X(kCC_IdxTransaktionsende, 27101)   /* Index_Transaktionsende */                 \
    X(kCC_IdxCommitImage, 27102)        /* an index image written by a commit */     \
    X(kCC_IdxRollbackImage, 27103)      /* an index image read back by a rollback */
namespace storage {
KV_CALLCODE_TABLE(kCallCodesSelection, KV_CALLCODES_SELECTION)
}  // namespace storage
