// Call codes of the B+-tree index files: the file primitives and the current-index
// context, search and navigation, insertion, removal and rebuild. The storage
// layer's codes take 20000-24999; the index files use 23000-23999.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_INDEX(X)                                                        \
    /* File primitives and context */                                                \
    X(kCC_PutIndex, 23000)          /* PutIndex */                                   \
    X(kCC_PutIndexRanges, 23001)    /* changed ranges of an index write */           \
    X(kCC_GetIndex, 23002)          /* IndexSub_GetIndex */                          \
    X(kCC_GetClu, 23003)            /* GetClu */                                     \
    X(kCC_PutClu, 23004)            /* PutClu */                                     \
    X(kCC_PutCluLink, 23005)        /* PutCluNext, PutCluPrev */                     \
    X(kCC_PutKey, 23006)            /* IndexCluster::PutKey */                       \
    X(kCC_IdxKontext, 23007)        /* IdxKontextObj */                              \
    X(kCC_IndexGrow, 23008)         /* the index image grows */                      \
    X(kCC_IndexCheck, 23009)        /* node data failed a check */                   \
    X(kCC_IndexTornMark, 23010)     /* the marker byte set to 0 */                   \
    X(kCC_IndexSchreibeKopf, 23011) /* the header written at the end of an access */ \
    X(kCC_IndexDefine, 23012)       /* the key lengths of an index set */            \
    /* Search and navigation */                                                      \
    X(kCC_SuchIndex, 23100)     /* IdxSub_SuchIndex */                               \
    X(kCC_First, 23101)         /* IdxSub_First */                                   \
    X(kCC_Last, 23102)          /* IdxSub_Last */                                    \
    X(kCC_Next, 23103)          /* IdxSub_Next */                                    \
    X(kCC_Pred, 23104)          /* IdxSub_Pred */                                    \
    X(kCC_GetLastSeekNr, 23105) /* IdxSub_GetLastSeekNr */                           \
    X(kCC_Go, 23106)            /* IdxSub_Go */                                      \
    X(kCC_SeekNrKern, 23107)    /* Index_SeekNrKern */                               \
    X(kCC_CursorBack, 23108)    /* IdxSub_CursorBackOnRecord */                      \
    /* Insertion and removal */                                                      \
    X(kCC_Append, 23200)      /* IdxSub_Append */                                    \
    X(kCC_Einfuegen, 23201)   /* IdxSub_Einfuegen */                                 \
    X(kCC_AppendBlock, 23202) /* IdxSub_AppendBlock */                               \
    X(kCC_RootSalvage, 23203) /* RootSalvage */                                      \
    X(kCC_Delete, 23204)      /* IdxSub_Delete */                                    \
    X(kCC_Entfernen, 23205)   /* IdxSub_Entfernen */                                 \
    X(kCC_FreeBlock, 23206)   /* IdxSub_FreeBlock */                                 \
    X(kCC_ChildParent, 23207) /* a child's parent data written */                    \
    /* Rebuild */                                                                    \
    X(kCC_ReorganisiereIndex, 23300) /* Index_ReorganisiereIndex */                  \
    X(kCC_Reorganisation, 23301)     /* Index_Reorganisation */                      \
    X(kCC_RebuildWrite, 23302)       /* the rebuilt image written whole */
namespace storage {
KV_CALLCODE_TABLE(kCallCodesIndex, KV_CALLCODES_INDEX)
}  // namespace storage
