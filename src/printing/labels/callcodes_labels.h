// Call codes of the label module.
#pragma once

#include "base/callcode/callcode_table.h"

namespace printing::labels {

#define KV_CALLCODES_LABELS(X)                                                      \
    X(kCC_EtikettSuchen, 28928)          /* the label key sought after the mask */  \
    X(kCC_EtikettMaske, 34871)           /* the label settings mask */              \
    X(kCC_LayoutMaske, 34878)            /* the label layout editor */              \
    X(kCC_EtikettTabelle, 50508)         /* table "Etikett" made current */         \
    X(kCC_EtikettZuViele, 52201)         /* more than 50 labels a sheet */          \
    X(kCC_EtikettAbstand, 52202)         /* label spacing too small */              \
    X(kCC_EtikettFormatFehlt, 52203)     /* no label format set */                  \
    X(kCC_EtikettDruckDatenFehlt, 52204) /* no label print settings set */          \
    X(kCC_ProjektDatenFehlt, 52205)      /* no project data set */                  \
    X(kCC_BildPfadZuLang, 52206)         /* a picture path longer than its field */ \
    X(kCC_EtikBezeichAdresse, 52989)     /* field "EtikBezeich" looked up */        \
    X(kCC_BezeichnungAdresse, 52990)     /* field "Bezeichnung" looked up */
KV_CALLCODE_TABLE(kCallCodesLabels, KV_CALLCODES_LABELS)

}  // namespace printing::labels
