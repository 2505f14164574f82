// Call codes of the login, the file download and the document cache (src/serverclient
// login.*, getfile.*, archiv.*), made from one table (base/callcode/callcode_table.h);
// listed in tests/base/callcode/callcodes_test.cpp.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_LOGIN(X)                                                             \
    /* File download: the wait for each block's answer. */                                \
    X(kCC_GetFileWarten, 52958)                                                           \
    /* Archive fetch: the wait for each part's answer. */                                 \
    X(kCC_ArchivWarten, 52154)                                                            \
    /* Document cache: the document table, its record, the block of confirmed numbers. */ \
    X(kCC_DateipoolTabelle, 52476)                                                        \
    X(kCC_DateipoolLesen, 52477)                                                          \
    X(kCC_DateipoolListe, 52478)                                                          \
    X(kCC_DateipoolListeWachsen, 52479)                                                   \
    /* Login: buffers, sending, waiting, the boxes of the answer codes. */                \
    X(kCC_AnmeldungPuffer, 34000)                                                         \
    X(kCC_AnmeldungSenden, 34001)                                                         \
    X(kCC_AnmeldungWarten, 34002)                                                         \
    X(kCC_AnmeldungMeldung, 34003)                                                        \
    X(kCC_AnmeldungDatum, 34004)                                                          \
    X(kCC_AnmeldungDump, 34005)                                                           \
    X(kCC_AnmeldungDateiname, 34006)                                                      \
    X(kCC_AnmeldungRechnerNr, 34007)                                                      \
    /* File download and archive fetch: their boxes. */                                   \
    X(kCC_GetFileMeldung, 34010)                                                          \
    X(kCC_ArchivMeldung, 34011)
KV_CALLCODE_TABLE(kCallCodesLogin, KV_CALLCODES_LOGIN)
