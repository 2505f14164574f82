// Call codes of the print manager.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_DRUCK(X) X(kCC_PrintDialogBusy, 29185) /* the print dialog opened while the engine is busy */

namespace printing {
KV_CALLCODE_TABLE(kCallCodesDruck, KV_CALLCODES_DRUCK)
}  // namespace printing
