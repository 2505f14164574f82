// Call codes of the record layer: file-region locks, the per-call accesses,
// reading and writing records, record locks and transactions, opening and
// closing data files, the chain check and packing. The storage layer's codes take
// 20000-24999; these use 22000-22999.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_RECORDS(X)                                              \
    /* File-region locks */                                                  \
    X(kCC_SperreSemaphore, 22000) /* FileSub_SperreSemaphore */              \
    X(kCC_SperreGeteilt, 22001)   /* FileSub_SperreGeteilt */                \
    X(kCC_SperreExklusiv, 22002)  /* FileSub_SperreExklusiv */               \
    X(kCC_Bereichssperre, 22003)  /* FileSub_Bereichssperre */               \
    X(kCC_SperreSatzLokal, 22004) /* FileSub_SperreSatzLokal */              \
    /* Accesses and records */                                               \
    X(kCC_ZugriffLesen, 22100)     /* FileSub_ZugriffLesen */                \
    X(kCC_ZugriffSchreiben, 22101) /* FileSub_ZugriffSchreiben */            \
    X(kCC_ZugriffEnde, 22102)      /* FileSub_ZugriffEnde */                 \
    X(kCC_LeseBlock, 22103)        /* FileSub_LeseBlock */                   \
    X(kCC_SchreibeBlock, 22104)    /* FileSub_SchreibeBlock */               \
    X(kCC_LoescheBlock, 22105)     /* Loesche_Block */                       \
    X(kCC_LeseNeuText, 22106)      /* a read of a number not written: log */ \
    X(kCC_SchreibeNeu, 22107)      /* a write of a new number: log */        \
    X(kCC_LoescheFehlt, 22108)     /* a delete of a missing number: log */   \
    /* Record locks and transactions */                                      \
    X(kCC_SperreSatz, 22200)         /* FileSub_SperreSatz */                \
    X(kCC_FreigabeSatz, 22201)       /* FileSub_FreigabeSatz */              \
    X(kCC_FreigabeAlleSaetze, 22202) /* FileSub_FreigabeAlleSaetze */        \
    X(kCC_TransaktionsAnfang, 22203) /* TransaktionsAnfang */                \
    X(kCC_Transaktionsende, 22204)   /* Transaktionsende */                  \
    X(kCC_JournalRecover, 22205)     /* a journal copied back at the open */ \
    /* Opening, converting and closing */                                    \
    X(kCC_Init, 22300)         /* BDatei::Init */                            \
    X(kCC_Init2, 22301)        /* Init2 */                                   \
    X(kCC_Convert, 22302)      /* the conversion of an old file */           \
    X(kCC_Schliesse, 22303)    /* FileSub_Schliesse */                       \
    X(kCC_InitLookOver, 22304) /* the look-over of the chain at the open */  \
    X(kCC_ReadAgain, 22305)    /* the data file read again (multi-user) */   \
    /* Chain check, repair and packing */                                    \
    X(kCC_PruefeKette, 22400) /* FileSub_PruefeKette */                      \
    X(kCC_PackeDatei, 22401)  /* FileSub_PackeDatei */                       \
    X(kCC_KetteRepair, 22402) /* a repair step of the chain */               \
    X(kCC_KetteLog, 22403)    /* a finding of the chain check in the log */
namespace storage {
KV_CALLCODE_TABLE(kCallCodesRecords, KV_CALLCODES_RECORDS)
}  // namespace storage
