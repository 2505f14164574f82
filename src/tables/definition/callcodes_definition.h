// Call codes of table and field definitions.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_DEFINITION(X)                                                    \
    X(kCC_TabelleNamen, 26000)         /* DB_Tabelle adds the names to the pool */    \
    X(kCC_TabelleZuViele, 26001)       /* more tables than the catalogue holds */     \
    X(kCC_FeldNamen, 26002)            /* DB_Feld adds the texts to the pool */       \
    X(kCC_FeldZuViele, 26003)          /* more fields than the catalogue holds */     \
    X(kCC_FeldOhneTabelle, 26004)      /* a field before the first table */           \
    X(kCC_FeldLaenge, 26005)           /* a storage length beyond 65,535 bytes */     \
    X(kCC_FeldAufzaehlung, 26006)      /* the enumeration table is full */            \
    X(kCC_FeldFilter, 26007)           /* FILTER_ without a linked table or field */  \
    X(kCC_FeldVLVerweis, 26008)        /* VL_ after an SF_ naming an unknown table */ \
    X(kCC_FeldVLSuche, 26009)          /* VL_ looks up a field name */                \
    X(kCC_FeldSFVerweis, 26010)        /* SF_ registers the field with its table */   \
    X(kCC_IndexZuViele, 26011)         /* a thirteenth index */                       \
    X(kCC_IndexPosition, 26012)        /* a key position outside 1..8 or taken */     \
    X(kCC_IndexSchluessel, 26013)      /* key longer than 80 (76 with the counter) */ \
    X(kCC_IndexTeil, 26014)            /* a key field longer than 255 bytes */        \
    X(kCC_IndexHauptschluessel, 26015) /* main key longer than 255 bytes */           \
    X(kCC_IndexNamen, 26016)           /* DB_IndexFeld adds an index name to the pool */

namespace tables {
KV_CALLCODE_TABLE(kCallCodesDefinition, KV_CALLCODES_DEFINITION)
}  // namespace tables
