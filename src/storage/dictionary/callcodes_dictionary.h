// Call codes of the data dictionary: lookups, the table check, the DB error
// reporter, the field and key texts and the receive record of the server client.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_DICTIONARY(X)                                                        \
    X(kCC_SucheFeldNichtGefunden, 52179) /* DB_SucheFeld: message 548 */                  \
    X(kCC_AddSFVerweisVoll, 25000)       /* the list of referring fields is full */       \
    X(kCC_FeldTypText, 25001)            /* DB_FeldTypText looks up "Memvar2->FeldTyp" */ \
    X(kCC_SocketRecAlloc, 25002)         /* the receive record cannot be allocated */     \
    X(kCC_DefinitionCheck, 25003)        /* a table's index positions have gaps */        \
    X(kCC_DefinitionFaulty, 25004)       /* a table with definition errors */
namespace storage {
KV_CALLCODE_TABLE(kCallCodesDictionary, KV_CALLCODES_DICTIONARY)
}  // namespace storage
