// Call codes of the launcher's cloud road: the stored access data, the web lookup,
// the login, the file list and the downloads, and the dialogs of the access data
// and of the computer number.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_CLOUD(X)                                                        \
    X(kCC_CloudIniWrite, 42000)         /* "Serverdaten" not written */              \
    X(kCC_CloudWebLookup, 42001)        /* web lookup failed */                      \
    X(kCC_CloudDialog, 42002)           /* the access-data dialog's table */         \
    X(kCC_CloudLogin, 42003)            /* the login of the cloud road */            \
    X(kCC_CloudFileList, 42004)         /* file list of the login answer damaged */  \
    X(kCC_CloudFileName, 42005)         /* a listed file name is not a plain name */ \
    X(kCC_ComputerNumberDialog, 42006)  /* the computer-number dialog's table */     \
    X(kCC_CloudAccessDataCoding, 42007) /* access data that cannot be coded */
namespace starter {
KV_CALLCODE_TABLE(kCallCodesCloud, KV_CALLCODES_CLOUD)
}  // namespace starter
