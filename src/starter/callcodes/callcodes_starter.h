// Call codes of the launcher (src/starter): the copy list, the locks, the
// installation search, the update copy and the launch.
#pragma once

#include "base/callcode/callcode_table.h"
#include "starter/callcodes/callcoderec.h"

#define KV_CALLCODES_STARTER(X)                                                         \
    X(kCC_StarterCopyList, 40000)            /* the copy list's block */                \
    X(kCC_StarterLockFailed, 40001)          /* a named lock could not be made */       \
    X(kCC_StarterMainRunning, 40002)         /* main program of the session runs */     \
    X(kCC_StarterSessionQuestion, 40003)     /* start a further session? */             \
    X(kCC_StarterLocalFolder, 40004)         /* local folder not made */                \
    X(kCC_StarterIniWrite, 40005)            /* "ServerOrdner" not written */           \
    X(kCC_StarterIniRead, 40006)             /* "ServerOrdner" read */                  \
    X(kCC_StarterInstallation, 40007)        /* neither "Netz.Ini" nor "KVLokal.Ini" */ \
    X(kCC_StarterSearch, 40008)              /* search of a must-find pattern failed */ \
    X(kCC_StarterCopy, 40009)                /* copy failed */                          \
    X(kCC_StarterLaunch, 40010)              /* launch failed */                        \
    X(kCC_StarterLaunchTooLong, 40011)       /* launch line over its capacity */        \
    X(kCC_StarterCopiedList, 40012)          /* "/Handb" list of copied files */        \
    X(kCC_StarterCloud, 40013)               /* cloud road not available */             \
    X(kCC_StarterNetIni, 40014)              /* "Bits" read from "Netz.Ini" */          \
    X(kCC_StarterNoProgramFolder, 40015)     /* own program folder unknown */           \
    X(kCC_StarterFolderWaitCancelled, 40016) /* wait for the folder broken off */       \
    X(kCC_StarterLanguageFile, 40017)        /* language table missing or damaged */    \
    X(kCC_StarterLaunchNoAccessData, 40018)  /* cloud launch without coded access data */
namespace starter {
KV_CALLCODE_TABLE(kCallCodesStarter, KV_CALLCODES_STARTER)
}  // namespace starter
