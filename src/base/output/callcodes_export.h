// Call codes of the export buffer and the debug output window.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_EXPORT(X)                                                     \
    /* Export buffer. */                                                           \
    X(kCC_ExportFileError, 52209)     /* error box of a failed file write */       \
    X(kCC_ExportGrow, 52429)          /* growing the buffer's block */             \
    X(kCC_ExportFree, 52430)          /* freeing the buffer's block */             \
    X(kCC_ExportResetBlock, 52720)    /* the block record reset to no block */     \
    X(kCC_ExportClipboardDone, 57000) /* information box: text on the clipboard */ \
    X(kCC_ExportClipboardError, 57001)                                             \
    X(kCC_ExportRecordBuffer, 57002) /* record buffer of the table-export file */  \
    /* Debug output window. */                                                     \
    X(kCC_OutputFull, 57010)   /* "Output: Der Speicher ist voll !" */             \
    X(kCC_OutputNotYet, 57011) /* "Geht leider noch nicht !" */                    \
    X(kCC_OutputFont, 57012)   /* "Output Font not created !" */

namespace base {
KV_CALLCODE_TABLE(kCallCodesExport, KV_CALLCODES_EXPORT)
}  // namespace base
