/*
 * Prepares the data of the computer-number mask. The constructor keeps the global computer number
 * as the previous number and copies both names, cut at 30 characters. InitDialog turns these into
 * the four item texts.
 */
#include "serverclient/rechnernr.h"

#include <cstring>

#include "serverclient/clientsocket.h"

namespace {

// A null name gives an empty text; the target needs room for 31 bytes.
void Kopiere30(char* out, const char* in)
{
    size_t i = 0;
    for (; in && i < 30 && in[i]; ++i)
        out[i] = in[i];
    out[i] = 0;
}

std::string Zeigbar(const char* s)
{
    std::string out;
    // Bytes below 32 become '?'; at most 30 characters are read.
    for (size_t i = 0; i < 30 && s[i]; ++i)
        out += uint8_t(s[i]) < 32 ? '?' : s[i];
    return out;
}

}  // namespace

CRechnerNrMaske::CRechnerNrMaske(const char* rechnername, const char* benutzer, uint16_t ersteFreie)
    : BisherigeNr(serverclient::ServerClient().RechnerNr), ErsteFreie(ersteFreie)
{
    Kopiere30(Rechnername, rechnername);
    Kopiere30(Benutzer, benutzer);
}

CRechnerNrMaske::Texte CRechnerNrMaske::InitDialog() const
{
    Texte t;
    t.bisherigeNr = std::to_string(BisherigeNr);
    if (BisherigeNr != 0) {
        t.rechner = Zeigbar(Rechnername);
        t.benutzer = Zeigbar(Benutzer);
    }
    t.ersteFreie = std::to_string(ErsteFreie);
    return t;
}
