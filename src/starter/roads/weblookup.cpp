/*
 * Asks the lookup server for the access data's address and port, and checks the answer before any
 * of it is stored. ZugangsdatenWebAbfrage first makes sure a lookup URL exists, then runs the GET
 * and hands the body to EvaluateWebAnswer. EvaluateWebAnswer checks the size, cuts the text at the
 * first control byte, decodes it and splits it into five fields. It checks the number, the
 * customer number and the company, and only then writes the address and port. Each failure leaves
 * a message that begins with the same first sentence.
 */
#include "starter/roads/weblookup.h"

#include <charconv>

#include "base/format/numtext.h"
#include "base/messages/errortext.h"
#include "base/strings/fold.h"
#include "platform/error.h"
#include "platform/network/https.h"

namespace {

constexpr const char* kFehlgeschlagen = "Die automatische Ermittlung der Zugangsdaten ist fehlgeschlagen.";

// Unsigned decimal of a whole token; 0 when it is not one.
template <typename T>
T Zahl(const CStr1000& token)
{
    // Zero doubles as the failure value: from_chars must use up the whole token, so an empty
    // token, "12a", "-5" and an overflowing value all give 0.
    T v = 0;
    const char* b = token.GetText();
    const char* e = b + token.Length();
    auto [end, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || end != e)
        return 0;
    return v;
}

}  // namespace

std::string starter::WebLookupPath(uint32_t serverLIZ)
{
    std::string digits = std::to_string(serverLIZ);
    // The number is zero-filled to five digits: 42 gives "00042", while 123456 keeps all six.
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    return "/login" + digits + ".ida";
}

bool starter::EvaluateWebAnswer(ZugangsdatenRec& rec, std::string_view antwort, CStr1000& meldung)
{
    meldung.Assign("");
    // The size limits apply to the raw body, before the control bytes at its end are cut off.
    if (antwort.size() < starter::kWebAnswerMin || antwort.size() > starter::kWebAnswerMax) {
        meldung.Assign(kFehlgeschlagen);
        meldung.Append(" Die Antwort des Web-Servers für die Zugangsdaten konnte nicht gelesen werden.");
        return false;
    }
    size_t ende = 0;
    // The coded text ends at the first byte below 32, such as a trailing CR LF. The unsigned cast
    // makes bytes from 128 up count as text rather than as negative values.
    while (ende < antwort.size() && static_cast<unsigned char>(antwort[ende]) >= 32)
        ++ende;
    const std::string kodiert(antwort.substr(0, ende));

    CStr1000 text;
    if (!Server_ZugangsdatenDekodieren(text, kodiert.c_str(), kSelektorWebAntwort)) {
        meldung.Assign(kFehlgeschlagen);
        meldung.Append(" Fehler in der Prüfsumme.");
        return false;
    }

    const char* cursor = text.GetText();
    CStr1000 nummer, liz, firma, adresse, port;
    NextSemicolonToken(nummer, cursor);
    NextSemicolonToken(liz, cursor);
    NextSemicolonToken(firma, cursor);
    NextSemicolonToken(adresse, cursor);
    NextSemicolonToken(port, cursor);

    const std::string recFirma(rec.Firma());
    // The first field must be a whole nonzero number, the second must equal the record's customer
    // number, and the company name is compared after folding, up to kTextMax. Since the setters
    // come after this test, a rejected answer leaves the record unchanged.
    if (Zahl<uint64_t>(nummer) == 0 || Zahl<uint32_t>(liz) != rec.ServerLIZ() ||
        !EqualsSortFolded(firma.GetText(), ZugangsdatenRec::kTextMax, recFirma.c_str())) {
        meldung.Assign(kFehlgeschlagen);
        meldung.Append(" Falsche Angabe Korvandi-Anwendernummer oder Firmen-Kurzbezeichnung.");
        return false;
    }
    rec.SetServerIP(std::string_view(adresse.GetText(), static_cast<size_t>(adresse.Length())));
    rec.SetPortNr(Zahl<uint32_t>(port));
    return true;
}

bool ZugangsdatenWebAbfrage(ZugangsdatenRec& rec, CStr1000& meldung)
{
    platform::HttpsGetOptions options;
    options.agent = "Korvandi";
    options.maxBytes = starter::kWebAnswerMax;
    options.systemProxy = true;
    platform::HttpsAnswer answer;
    // An empty URL means no lookup address is set up, so no request is made and the message says
    // how to enter the address by hand.
    if (platform::HttpsUrl(starter::WebLookupPath(rec.ServerLIZ())).empty()) {
        // No lookup server on this computer: nothing to ask, and no address for
        // the system's text of an invalid one to speak of.
        meldung.Assign(kFehlgeschlagen);
        meldung.Append(starter::kWebLookupNotSetUp);
        return false;
    }
    if (!platform::HttpsGet(starter::WebLookupPath(rec.ServerLIZ()), options, answer)) {
        // The error code is read straight after the failed GET, before the message calls could
        // change it.
        const uint32_t code = platform::GetLastError();
        meldung.Assign(kFehlgeschlagen);
        meldung.Append(" Der Web-Server für die Zugangsdaten konnte nicht gelesen werden.\n\nGrund: ");
        AppendOSErrorDescription(meldung, code);
        return false;
    }
    return starter::EvaluateWebAnswer(rec, answer.body, meldung);
}
