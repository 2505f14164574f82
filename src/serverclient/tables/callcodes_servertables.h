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
    X(kCC_AnswerExpansion, 35115)
KV_CALLCODE_TABLE(kCallCodesServerTables, KV_CALLCODES_SERVERTABLES)
