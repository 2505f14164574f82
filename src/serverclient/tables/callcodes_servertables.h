// Call codes of the server client's range lists, table descriptions and change
// flags (src/serverclient/tables), made from one table
// (base/callcode/callcode_table.h); listed in tests/base/callcode/callcodes_test.cpp.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_SERVERTABLES(X)                                                     \
    /* Consistency reports of AddBereichsDaten on entry: count, gap index, gap known, */ \
    /* hint on, hint index out of their bounds. */                                       \
    X(kCC_RangesCount, 51972)                                                            \
    X(kCC_RangesGapIndex, 51973)                                                         \
    X(kCC_RangesGapKnown, 51974)                                                         \
    X(kCC_RangesHintOn, 51975)                                                           \
    X(kCC_RangesHintIndex, 51976)                                                        \
    /* Bound checks after the cut, the search and the moves of a recording. */           \
    X(kCC_RangesAfterCut, 35100)                                                         \
    X(kCC_RangesAfterSearch, 35101)                                                      \
    X(kCC_RangesAfterMerge, 35102)                                                       \
    X(kCC_RangesGapAfterMerge, 35103)                                                    \
    X(kCC_RangesAfterInsert, 35104)                                                      \
    X(kCC_RangesAfterRescan, 35105)                                                      \
    X(kCC_RangesAfterExtendRight, 35106)                                                 \
    X(kCC_RangesAfterExtendLeft, 35107)                                                  \
    X(kCC_RangesAfterPairMerge, 35108)                                                   \
    X(kCC_RangesInsertOverlapsRight, 35109)                                              \
    X(kCC_RangesInsertOverlapsLeft, 35110)                                               \
    /* The messages of a rejected description. */                                        \
    X(kCC_DescriptionInvalid, 35111)                                                     \
    /* The messages of an evaluated answer: disk nearly full, next part not asked, */    \
    /* data part outside the packet, data part not expandable. */                        \
    X(kCC_AnswerDiskFull, 35112)                                                         \
    X(kCC_AnswerNextPart, 35113)                                                         \
    X(kCC_AnswerInvalid, 35114)                                                          \
    X(kCC_AnswerExpansion, 35115)                                                        \
    /* Table open: the server's open, create and read errors, then our own: */           \
    /* request not sent, no answer, refused, other results. */                           \
    X(kCC_OpenError, 50864)                                                              \
    X(kCC_CreateError, 50865)                                                            \
    X(kCC_ReadError, 50866)                                                              \
    X(kCC_OpenNotSent, 35117)                                                            \
    X(kCC_OpenNoAnswer, 35118)                                                           \
    X(kCC_OpenRefused, 35119)                                                            \
    X(kCC_OpenOther, 35120)                                                              \
    /* Access requests and streams: an unusable answer, a broken stream, a part */       \
    /* that does not expand, the next part not asked, a stream not read to its end. */   \
    X(kCC_AccessInvalid, 35116)                                                          \
    X(kCC_StreamInvalid, 35121)                                                          \
    X(kCC_StreamExpansion, 35122)                                                        \
    X(kCC_StreamNextPart, 35123)                                                         \
    X(kCC_StreamEnd, 35124)                                                              \
    /* A stream read into a block that may be flushed; the copies from the receive */    \
    /* record and the compression buffer. */                                             \
    X(kCC_GetDBFlushable, 51308)                                                         \
    X(kCC_GetDBCopyAll, 51814)                                                           \
    X(kCC_GetDBCopyAllExpanded, 51815)                                                   \
    X(kCC_GetDBCopyPart, 51816)                                                          \
    X(kCC_GetDBCopyPartExpanded, 51817)                                                  \
    /* Data storing: a flushable source, the copies, the header of the next part, */     \
    /* a wrong part number, the parts not sent. */                                       \
    X(kCC_PutFlushable, 51309)                                                           \
    X(kCC_PutCopyRest, 51818)                                                            \
    X(kCC_PutCopyFill, 51819)                                                            \
    X(kCC_PutClearHeader, 50867)                                                         \
    X(kCC_PutWrongPart, 51820)                                                           \
    X(kCC_PutNotSent, 35125)                                                             \
    X(kCC_EndNotSent, 35126)                                                             \
    /* Record locks and the lock wait: lock and release not sent, the wait's log */      \
    /* entry, its cancel not sent. */                                                    \
    X(kCC_LockNotSent, 35127)                                                            \
    X(kCC_LockWaitLog, 35128)                                                            \
    X(kCC_LockWaitCancel, 35129)                                                         \
    /* Out-of-band data: invalid, received while the table is within an access, */       \
    /* applied to the table's images. */                                                 \
    X(kCC_OutOfBandInvalid, 35130)                                                       \
    X(kCC_OutOfBandInAccess, 52140)                                                      \
    X(kCC_OutOfBandApply, 51956)
namespace serverclient {
KV_CALLCODE_TABLE(kCallCodesServerTables, KV_CALLCODES_SERVERTABLES)
}  // namespace serverclient
