// Call codes of the login, the file download and the document cache (src/serverclient
// login.*, getfile.*, archiv.*), made from one table (base/callcode/callcode_table.h);
// listed in tests/base/callcode/callcodes_test.cpp.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LOGIN(X)                                                             \
    /* File download: the wait for each block's answer. */                                \
    X(kCC_GetFileWait, 52958)                                                             \
    /* Archive fetch: the wait for each part's answer. */                                 \
    X(kCC_ArchiveWait, 52154)                                                             \
    /* Document cache: the document table, its record, the block of confirmed numbers. */ \
    X(kCC_CacheTable, 52476)                                                              \
    X(kCC_CacheRead, 52477)                                                               \
    X(kCC_CacheList, 52478)                                                               \
    X(kCC_CacheListGrow, 52479)                                                           \
    /* Login: buffers, sending, waiting, the boxes of the answer codes. */                \
    X(kCC_LoginBuffers, 34000)                                                            \
    X(kCC_LoginSend, 34001)                                                               \
    X(kCC_LoginWait, 34002)                                                               \
    X(kCC_LoginMessage, 34003)                                                            \
    X(kCC_LoginDate, 34004)                                                               \
    X(kCC_LoginDump, 34005)                                                               \
    X(kCC_LoginFileName, 34006)                                                           \
    /* File download and archive fetch: their boxes. */                                   \
    X(kCC_GetFileMessage, 34010)                                                          \
    X(kCC_ArchiveMessage, 34011)
namespace serverclient {
KV_CALLCODE_TABLE(kCallCodesLogin, KV_CALLCODES_LOGIN)
}  // namespace serverclient
