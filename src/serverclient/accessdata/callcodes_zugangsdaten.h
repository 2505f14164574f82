// Call codes of the access-data record and its coded forms.
#pragma once

#include "base/callcode/callcode_table.h"

#define KV_CALLCODES_ZUGANGSDATEN(X)                                         \
    /* Server_ZugangsdatenLesen: the box that the data could not be read. */ \
    X(kCcZugangsdatenLesen, 33100)
namespace serverclient {
KV_CALLCODE_TABLE(kCallCodesZugangsdaten, KV_CALLCODES_ZUGANGSDATEN)
}  // namespace serverclient
