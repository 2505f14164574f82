/*
 * Copies between the access data and the 250-byte mask record through the record's offset
 * accessors. Texts are read up to the first zero or 80 bytes, and written cut and zero-padded, so
 * a write always overwrites the whole field.
 */
#include "starter/dialogs/zugangsdatenmaske.h"

#include <algorithm>
#include <cstring>

using starter::ZugangsdatenMaskRec;

void ZugangsdatenMaskRec::Clear() { std::memset(bytes, 0, sizeof bytes); }

void ZugangsdatenMaskRec::ClearSecret()
{
    // Through a volatile pointer, so that the zeroing of a record about to die
    // is not left out.
    volatile uint8_t* p = bytes + kOffServerPW1;
    for (size_t i = 0; i < kTextMax; ++i)
        p[i] = 0;
}

std::string_view ZugangsdatenMaskRec::Text(size_t off) const
{
    const char* p = reinterpret_cast<const char*>(bytes + off);
    // A full 80-byte field has no terminator, so the search stops at kTextMax.
    return std::string_view(p, static_cast<size_t>(std::find(p, p + kTextMax, '\0') - p));
}

void ZugangsdatenMaskRec::SetText(size_t off, std::string_view s)
{
    const size_t n = std::min(s.size(), kTextMax);
    // Zeroing the whole field first leaves nothing of a longer earlier text: writing "ab" over
    // "abcd" gives "ab" followed by zeros.
    std::memset(bytes + off, 0, kTextMax);
    std::memcpy(bytes + off, s.data(), n);
}

void Zugangsdaten_InMaske(const ZugangsdatenRec& zd, ZugangsdatenMaskRec& mask)
{
    mask.Clear();
    mask.SetServerIP(zd.ServerIP());
    mask.SetPortNr(static_cast<uint16_t>(zd.PortNr()));
    mask.SetServerLIZ(zd.ServerLIZ());
    mask.SetFirma(zd.Firma());
    // Kind 3 becomes 2, and 0 stays 0 instead of wrapping to 255.
    mask.SetPWAusw(static_cast<uint8_t>(zd.PWAusw() > 0 ? zd.PWAusw() - 1 : 0));
    mask.SetServerPW1(zd.ServerPW1());
    mask.SetPWSpeichern(zd.PWSpeichern());
    mask.SetAutoLogin(zd.AutoLogin());
    mask.SetIPManuell(zd.IPManuell());
}

void Zugangsdaten_AusMaske(const ZugangsdatenMaskRec& mask, ZugangsdatenRec& zd)
{
    zd.Clear();
    zd.SetServerIP(mask.ServerIP());
    zd.SetPortNr(mask.PortNr());
    zd.SetServerLIZ(mask.ServerLIZ());
    zd.SetFirma(mask.Firma());
    // Adds the 1 back, so mask value 0 becomes kind 1 and 4 becomes 5.
    zd.SetPWAusw(static_cast<uint16_t>(mask.PWAusw() + 1));
    zd.SetServerPW1(mask.ServerPW1());
    zd.SetPWSpeichern(mask.PWSpeichern());
    zd.SetAutoLogin(mask.AutoLogin());
    zd.SetIPManuell(mask.IPManuell());
    zd.SetGueltig(1);
    zd.SetDialogBestaetigt(1);
}
