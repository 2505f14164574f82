// Call codes of the card and tag readers.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_READERS(X)                                                 \
    X(kCC_ReadersPollingMissing, 44000) /* family without a poll command */     \
    X(kCC_ReadersAckMissing, 44001)     /* family without an acknowledgement */ \
    X(kCC_ReadersNackMissing, 44002)    /* family without a refusal */
namespace rfid {
KV_CALLCODE_TABLE(kCallCodesReaders, KV_CALLCODES_READERS)
}  // namespace rfid
