// Call codes of the access state of a table and of the index module (the
// storage layer's codes 24000-24999).
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_ACCESS(X)                                               \
    /* Access state */                                                       \
    X(kCC_OeffneDateien, 24000)  /* Idx_OeffneDateien */                     \
    X(kCC_OeffneR, 24001)        /* Idx_Oeffne_R */                          \
    X(kCC_OeffnePerf, 24002)     /* Idx_Oeffne_Performance[WithFriends] */   \
    X(kCC_OeffneW, 24003)        /* Idx_Oeffne_W */                          \
    X(kCC_ZugriffEnde, 24004)    /* Idx_ZugriffEnde */                       \
    X(kCC_SchreibeKoepfe, 24005) /* Idx_SchreibeKoepfe */                    \
    X(kCC_SetPerf, 24006)        /* SetPerformanceZugriff[WithFriends] */    \
    X(kCC_SetWrite, 24007)       /* SetWriteZugriff[WithFriends] */          \
    X(kCC_Freigabe, 24008)       /* ZugriffFreigabe[WithFriends] */          \
    X(kCC_NeuLaden, 24009)       /* images re-read after another's change */ \
    /* Opening and checking index files */                                   \
    X(kCC_IndexInit, 24100)        /* Index_Init */                          \
    X(kCC_DateiInit, 24101)        /* Index_DateiInitialisierung */          \
    X(kCC_IndexClose, 24102)       /* Index_Close */                         \
    X(kCC_IndexRebuildOpen, 24103) /* rebuild of the indexes at the open */  \
    /* Record operations */                                                  \
    X(kCC_IndexNav, 24200)    /* Index_First, Last, Next, Prev */            \
    X(kCC_IndexSeek, 24201)   /* Index_Seek, Index_SeekGet */                \
    X(kCC_IndexGet, 24202)    /* Index_Get and the other reads */            \
    X(kCC_IndexSperre, 24203) /* Index_SatzSperre, Index_SatzFreigabe */     \
    X(kCC_IndexWrite, 24204)  /* Index_Write */                              \
    X(kCC_IndexCreate, 24205) /* Index_Create */                             \
    X(kCC_IndexDelete, 24206) /* Index_Delete */                             \
    X(kCC_ForcedEnd, 52258)   /* the holder of an access ended by force */

KV_CALLCODE_TABLE(kCallCodesAccess, KV_CALLCODES_ACCESS)
