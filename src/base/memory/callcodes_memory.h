// Call codes of the memory manager, its page file and guards, the growable
// arrays, the string pool and saved variables.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_MEMORY(X)                                               \
    X(kAlloc, 54000)          /* MemAlloc */                                 \
    X(kAllocResize, 54001)    /* the resize path of MemAlloc */              \
    X(kFree, 54002)           /* MemFree */                                  \
    X(kInitArena, 54003)      /* arena set-up */                             \
    X(kGrowCommit, 54004)     /* growing the commit */                       \
    X(kInsertBlock, 54005)    /* placement */                                \
    X(kMemSet, 54006)         /* MemSetChecked */                            \
    X(kMemCopy, 54007)        /* MemCopyChecked */                           \
    X(kMemCompare, 54008)     /* MemCompareChecked */                        \
    X(kFlush, 54009)          /* FlushMemory */                              \
    X(kFreeFlushed, 54010)    /* FreeFlushedPtr */                           \
    X(kUseIt, 54011)          /* CPtrRecUseObj::UseIt */                     \
    X(kUseRelease, 54012)     /* CPtrRecUseObj::Release */                   \
    X(kFix, 54013)            /* CPtrRecFixObj */                            \
    X(kBesorgeplatz, 54014)   /* Besorgeplatz */                             \
    X(kTesteReAlloc, 54015)   /* TesteReAlloc */                             \
    X(kCopyPtr, 54016)        /* CopyPtr */                                  \
    X(kCompactMarked, 54017)  /* CompactMarked */                            \
    X(kCMemInit, 54018)       /* CMem::Init */                               \
    X(kCMemEnsureRoom, 54019) /* CMem::EnsureRoom */                         \
    X(kCMemFree, 54020)       /* CMem::~CMem */                              \
    X(kStringPoolAdd, 54021)  /* DBI_StringBufferAdd */                      \
    X(kStringPoolGrow, 54022) /* DBI_StringBufferAdd growing the pool */     \
    X(kVarSave, 54023)        /* CVarSaveObj */                              \
    X(kPtrRecDestroy, 54024)  /* PtrRec::~PtrRec */                          \
    X(kStressMove, 54025)     /* moves of the move-stress mode */            \
    X(kSetFlags, 54026)       /* SetFlags */                                 \
    X(kExitFree, 54027)       /* freeing the global blocks at process end */ \
    X(kStringPoolInit, 54028) /* DBI_StringBufferInit */                     \
    X(kFindByKey, 54029)      /* FindByKey / FindPtrRecAndClearOwner */

namespace base::memcc {
KV_CALLCODE_TABLE(kCallCodesMemory, KV_CALLCODES_MEMORY)
}  // namespace base::memcc
