// Call codes of the storage layer's side of the exchange with the database
// server. The storage layer's codes take 20000-24999; these use 24800-24899.
#pragma once

#include "base/callcode/callcode_table.h"

namespace storage {

// clang-format off
#define KV_CALLCODES_STORAGESERVER(X)                                           \
    X(kCC_ServerInit, 24800)          /* BDatei_Server_Init */                  \
    X(kCC_OeffneServer, 24801)        /* Oeffne_Server */                       \
    X(kCC_LadeVomServer, 24802)       /* FileSub_LadeVomServer */               \
    X(kCC_ServerFreigabe, 24803)      /* BDatei_Server_Freigabe */              \
    X(kCC_Schreibkennzeichen, 24804)  /* FileSub_MeldeSchreibkennzeichen */     \
    X(kCC_ServerNested, 24805)        /* a nested server access refused */      \
    X(kCC_ServerInvalid, 24806)       /* invalid data from the server */        \
    X(kCC_ServerCheck, 24807)         /* the check a server answer asked for */ \
    X(kCC_ServerBAT, 24808)           /* the record-number table rebuilt */     \
    X(kCC_ServerUnpack, 24809)        /* a packed image unpacked */             \
    X(kCC_ServerNotSent, 24810)       /* changes that could not be sent */      \
    X(kCC_ServerFreshHeader, 24811)   /* the header of a table the server lacks */ \
    X(kCC_LadeIndex, 24812)           /* Idx_Server_LadeIndex */                \
    X(kCC_IndexUnpack, 24813)         /* a packed index image unpacked */       \
    X(kCC_IdxOeffne, 24814)           /* Idx_Server_Oeffne */                   \
    X(kCC_IdxLadeDaten, 24815)        /* Idx_Server_LadeDaten */                \
    X(kCC_IdxNachbereitung, 24816)    /* Idx_Server_Nachbereitung */            \
    X(kCC_IdxFreigabe, 24817)         /* Server_Freigabe */                     \
    X(kCC_IdxOutOfBand, 24818)        /* Idx_Server_Auswertung_OutOfBand */     \
    X(kCC_RepairData, 51183)          /* a data repair of the table */          \
    X(kCC_RepairIndex, 51184)         /* an index repair of the table */        \
    X(kCC_RepairFriendData, 51185)    /* a data repair of a friend */           \
    X(kCC_RepairFriendIndex, 51186)   /* an index repair of a friend */
KV_CALLCODE_TABLE(kCallCodesStorageServer, KV_CALLCODES_STORAGESERVER)
// clang-format on

}  // namespace storage
