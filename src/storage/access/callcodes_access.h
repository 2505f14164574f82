// Call codes of the access state of a table and of the index module (the
// storage layer's codes 24000-24999).
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_ACCESS(X)                                                  \
    /* Access state */                                                          \
    X(kCC_AccOeffneDateien, 24000)  /* Idx_OeffneDateien */                     \
    X(kCC_AccOeffneR, 24001)        /* Idx_Oeffne_R */                          \
    X(kCC_AccOeffnePerf, 24002)     /* Idx_Oeffne_Performance[WithFriends] */   \
    X(kCC_AccOeffneW, 24003)        /* Idx_Oeffne_W */                          \
    X(kCC_AccZugriffEnde, 24004)    /* Idx_ZugriffEnde */                       \
    X(kCC_AccSchreibeKoepfe, 24005) /* Idx_SchreibeKoepfe */                    \
    X(kCC_AccSetPerf, 24006)        /* SetPerformanceZugriff[WithFriends] */    \
    X(kCC_AccSetWrite, 24007)       /* SetWriteZugriff[WithFriends] */          \
    X(kCC_AccFreigabe, 24008)       /* ZugriffFreigabe[WithFriends] */          \
    X(kCC_AccNeuLaden, 24009)       /* images re-read after another's change */ \
    /* Opening and checking index files */                                      \
    X(kCC_AccIndexInit, 24100)        /* Index_Init */                          \
    X(kCC_AccDateiInit, 24101)        /* Index_DateiInitialisierung */          \
    X(kCC_AccIndexClose, 24102)       /* Index_Close */                         \
    X(kCC_AccIndexRebuildOpen, 24103) /* rebuild of the indexes at the open */  \
    /* Record operations */                                                     \
    X(kCC_AccIndexNav, 24200)    /* Index_First, Last, Next, Prev */            \
    X(kCC_AccIndexSeek, 24201)   /* Index_Seek, Index_SeekGet */                \
    X(kCC_AccIndexGet, 24202)    /* Index_Get and the other reads */            \
    X(kCC_AccIndexSperre, 24203) /* Index_SatzSperre, Index_SatzFreigabe */     \
    X(kCC_AccIndexWrite, 24204)  /* Index_Write */                              \
    X(kCC_AccIndexCreate, 24205) /* Index_Create */                             \
    X(kCC_AccIndexDelete, 24206) /* Index_Delete */                             \
    X(kCC_AccForcedEnd, 52258)   /* the holder of an access ended by force */

namespace storage {
KV_CALLCODE_TABLE(kCallCodesAccess, KV_CALLCODES_ACCESS)
}  // namespace storage
