// The web lookup of the server's address: one HTTPS GET of "/login" + the customer
// number (at least five digits, zero-filled) + ".ida" below the lookup server's
// address (the setting "HTTPS_BASE"; its certificate is checked against "CA_FILE"
// or the system's store). The answer, 50 to 1000 bytes, is a coded text of five
// ';'-separated fields: a number (not 0), the customer number, the company short
// name, the server address and the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strings/cstr.h"
#include "serverclient/accessdata/zugangsdaten.h"

namespace starter {

inline constexpr size_t kWebAnswerMin = 50;
inline constexpr size_t kWebAnswerMax = 1000;

// What the lookup's failure says after its first sentence when this computer
// has no lookup server's address set (the setting "HTTPS_BASE").
inline constexpr const char* kWebLookupNotSetUp =
    " Auf diesem Computer ist keine Adresse für die automatische Ermittlung eingerichtet.\n\nBitte wählen "
    "Sie \"IP-Adresse eingeben\" und geben Sie die IP-Adresse und die Portnummer des "
    "Korvandi-Datenbankservers ein.";

// "/login00042.ida" for customer 42.
std::string WebLookupPath(uint32_t serverLIZ);

// Evaluates the bytes of an answer: on success ServerIP (cut at 80 characters) and
// PortNr of the record are replaced; else `message` holds the reason and the
// record is unchanged.
bool EvaluateWebAnswer(ZugangsdatenRec& rec, std::string_view answer, CStr1000& message);

}  // namespace starter

// The whole lookup: the GET (agent "Korvandi", the environment's proxy settings,
// at most 1000 bytes taken; a longer answer is a failure) and the evaluation.
// Without a lookup address nothing is asked: the message says that none is set
// up and that the address can be entered by hand.
bool ZugangsdatenWebAbfrage(ZugangsdatenRec& rec, CStr1000& meldung);
