/*
 * Builds what the computer-number question shows. The constructor takes the global computer number
 * as the previous number and copies the computer and user names, each cut at 30 characters. Shown
 * turns these into the dialog's four texts, leaving computer and user empty when there was no
 * previous number.
 */
#include "serverclient/login/rechnernr.h"

#include <cstring>

#include "serverclient/channel/clientsocket.h"

namespace {

// At most 30 characters, always terminated.
void Copy30(char* out, const char* in)
{
    size_t i = 0;
    // A null name gives an empty text; at most 30 characters are copied, and the zero lands at
    // index 30 at most.
    for (; in && i < 30 && in[i]; ++i)
        out[i] = in[i];
    out[i] = 0;
}

// Control characters shown as '?'.
std::string Showable(const char* s)
{
    std::string out;
    for (size_t i = 0; i < 30 && s[i]; ++i)
        out += uint8_t(s[i]) < 32 ? '?' : s[i];
    return out;
}

}  // namespace

serverclient::ComputerNumberQuestion::ComputerNumberQuestion(const char* rechnername, const char* benutzer,
                                                             uint16_t ersteFreie)
    : previousNumber(serverclient::ServerClient().RechnerNr), firstFree(ersteFreie)
{
    Copy30(computerName, rechnername);
    Copy30(userName, benutzer);
}

serverclient::ComputerNumberQuestion::Texts serverclient::ComputerNumberQuestion::Shown() const
{
    Texts t;
    t.previousNumber = std::to_string(previousNumber);
    if (previousNumber != 0) {
        t.computer = Showable(computerName);
        t.user = Showable(userName);
    }
    t.firstFree = std::to_string(firstFree);
    return t;
}
