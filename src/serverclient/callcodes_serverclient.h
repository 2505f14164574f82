// Call codes of the server client (src/serverclient), made from one table
// (base/callcode/callcode_table.h); listed in tests/base/callcode/callcodes_test.cpp.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_SERVERCLIENT(X)                                                           \
    /* Buffers returned to the memory manager: compression buffer, send buffers 1 and 2. */    \
    X(kCC_FreeCompression, 52098)                                                              \
    X(kCC_FreeSend1, 52099)                                                                    \
    X(kCC_FreeSend2, 52100)                                                                    \
    /* The wait for the answer to a logoff. */                                                 \
    X(kCC_LogoffWait, 52147)                                                                   \
    /* Reconnects: after a broken write, after another write failure, after a read failure. */ \
    X(kCC_ReconnectAfterWrite, 52956)                                                          \
    X(kCC_ReconnectAfterWriteError, 52957)                                                     \
    X(kCC_ReconnectAfterRead, 52973)                                                           \
    /* Buffers taken from the memory manager. */                                               \
    X(kCC_AllocSend1, 31001)                                                                   \
    X(kCC_AllocSend2, 31002)                                                                   \
    X(kCC_AllocCompression, 31003)                                                             \
    /* Messages and log entries of the channels. */                                            \
    X(kCC_StrayAnswer, 31004)                                                                  \
    X(kCC_WaitLogEntry, 31005)                                                                 \
    X(kCC_ReceiveError, 31006)                                                                 \
    X(kCC_ReconnectMessage, 31007)
namespace serverclient {
KV_CALLCODE_TABLE(kCallCodesServerClient, KV_CALLCODES_SERVERCLIENT)
}  // namespace serverclient
