// Call codes of the conversion of table data.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_CONVERT(X)                                                 \
    X(kCC_UmkFormat, 32100)      /* the stored format is too new */             \
    X(kCC_UmkFrage, 32101)       /* the question of the run */                  \
    X(kCC_UmkPuffer, 32102)      /* the work buffer */                          \
    X(kCC_UmkTransaktion, 32103) /* the transaction of the pass */              \
    X(kCC_UmkLesen, 32104)       /* reading an old record */                    \
    X(kCC_UmkLoeschen, 32105)    /* deleting a damaged record */                \
    X(kCC_UmkSchreiben, 32106)   /* writing a new record */                     \
    X(kCC_UmkZaehlen, 32107)     /* counting the records */                     \
    X(kCC_UmkPacken, 32108)      /* packing after the conversion */             \
    X(kCC_UmkProtokoll, 32109)   /* the server log entries of the conversion */ \
    X(kCC_UmkMeldung, 32110)     /* the box naming dropped records */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesConvert, KV_CALLCODES_CONVERT)
}  // namespace tables
