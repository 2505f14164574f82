// Call codes of the block files: the file image and its primitives, block I/O,
// the record-number table, record packing and space allocation. The storage
// layer's codes take 20000-24999; the block files use 20000-20999.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_BLOCKFILE(X)                                                    \
    /* File image and file primitives */                                             \
    X(kCC_PutDB, 20000)              /* FileSub_PutDB */                             \
    X(kCC_GetDB, 20001)              /* FileSub_GetDB */                             \
    X(kCC_GetSpezialDB, 20002)       /* FileSub_GetSpezialDB */                      \
    X(kCC_GrowImage, 20003)          /* an image grows */                            \
    X(kCC_PutDBRanges, 20004)        /* changed ranges of a write */                 \
    X(kCC_SchreibeKopf, 20005)       /* FileSub_SchreibeKopf */                      \
    X(kCC_LeseDateiImage, 20006)     /* FileSub_LeseDateiImage */                    \
    X(kCC_SchreibeNeuenKopf, 20007)  /* FileSub_SchreibeNeuenKopf */                 \
    X(kCC_OeffneDatei, 20008)        /* FileSub_OeffneDatei */                       \
    X(kCC_LeseIndexRumpf, 20009)     /* FileSub_LeseIndexRumpf */                    \
    X(kCC_LeseSequentiell, 20010)    /* FileSub_LeseSequentiell */                   \
    X(kCC_SchreibeGanzeDatei, 20011) /* FileSub_SchreibeGanzeDatei */                \
    X(kCC_LeseFilBereich, 20012)     /* FileSub_LeseFilBereich */                    \
    X(kCC_SchreibeFilBereich, 20013) /* FileSub_SchreibeFilBereich */                \
    X(kCC_PutDBTruncate, 20014)      /* the cut of a write of length 0 */            \
    /* Block I/O */                                                                  \
    X(kCC_GetBlockZeiger, 20100) /* FileSub_GetBlockZeiger */                        \
    X(kCC_GetBlock, 20101)       /* FileSub_GetBlock */                              \
    X(kCC_PutBlock, 20102)       /* PutBlock */                                      \
    X(kCC_GetBlockAlt, 20103)    /* FileSub_GetBlockAlt */                           \
    /* Record-number table */                                                        \
    X(kCC_GetBATElement, 20200)          /* FileSub_GetBATElement */                 \
    X(kCC_PutBATElement, 20201)          /* FileSub_PutBATElement */                 \
    X(kCC_LoescheBATElement, 20202)      /* FileSub_LöscheBATElement */             \
    X(kCC_CheckBATElemente, 20203)       /* CheckBATElemente */                      \
    X(kCC_SucheDatensatzPosition, 20204) /* SucheDatensatzPosition */                \
    X(kCC_BATGrow, 20205)                /* the table grows */                       \
    X(kCC_NaechsteTextNr, 20206)         /* FileSub_NaechsteTextNr */                \
    X(kCC_GetSatzZahl, 20207)            /* FileSub_GetSatzZahl */                   \
    X(kCC_GetTextNr, 20208)              /* GetTextNr_OhneBATCacheUse */             \
    X(kCC_CheckBATRepair, 20209)         /* a duplicate made free by the rebuild */  \
    X(kCC_PutBATElementLog, 20210)       /* an empty entry assigned 0 */             \
    X(kCC_SucheLog, 20211)               /* a freed entry under a record's number */ \
    X(kCC_CheckBATLog, 20212)            /* a duplicate number found */              \
    /* Record packing */                                                             \
    X(kCC_PackRecord, 20300)   /* a record is packed */                              \
    X(kCC_PackDeflate, 20301)  /* deflate of a record */                             \
    X(kCC_UnpackRecord, 20302) /* a stored record is unpacked */                     \
    X(kCC_PackTooLong, 20303)  /* a stored form above the limit */                   \
    /* Space allocation */                                                           \
    X(kCC_FileUnitLoesche, 20400)  /* FileUnit_Loesche */                            \
    X(kCC_LoescheMerge, 20401)     /* neighbours merged */                           \
    X(kCC_LoescheList, 20402)      /* the free block listed */                       \
    X(kCC_LoescheZero, 20403)      /* freed bytes zero-filled */                     \
    X(kCC_LoescheCut, 20404)       /* the file cut at its new end */                 \
    X(kCC_NeuerPlatz, 20405)       /* FileSub_NeuerPlatz */                          \
    X(kCC_NeuerPlatzSplit, 20406)  /* a free block split */                          \
    X(kCC_NeuerPlatzAppend, 20407) /* a block appended */                            \
    X(kCC_AllocationUndo, 20408)   /* the writes of a failed step taken back */      \
    X(kCC_FindLastBlock, 20409)    /* the last block found again by the chain */
namespace storage {
KV_CALLCODE_TABLE(kCallCodesBlockfile, KV_CALLCODES_BLOCKFILE)
}  // namespace storage
