// The record of the access-data dialog: the memory-only table "MemVar2" with
// nine fields, defined in this order by kAccessDataFieldDefinitions, and the
// copying between it and the access data (Zugangsdaten_InMaske,
// Zugangsdaten_AusMaske).
//
// Record: 250 bytes, packed, little-endian, laid out as the table layer places
// the nine fields one behind the other (a test defines the table and compares).
// Texts are 80 bytes, zero-filled, with no terminator when full.
//
// Copying in: the texts up to 80 characters, the port cut to 16 bits, the
// password kind 1..5 of the access data shown as 0..4 (0 stays 0), the three
// flags as bytes. Copying out: the access data are cleared first (so "StarterID"
// and the server's identifier are 0 afterwards), the fields are filled (the
// password kind 0..4 becomes 1..5), and the validity and dialog flags are set.
//
// Secrets: the record holds the password in the clear while the dialog runs;
// ClearSecret zeroes it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/byteorder.h"
#include "serverclient/accessdata/zugangsdaten.h"

namespace starter {

// The table of the record and its fields' definitions, in definition order.
inline constexpr const char* kAccessDataTable = "MemVar2";
inline constexpr const char* kAccessDataFieldDefinitions[] = {
    "ServerIP A 80",
    "PortNr W",
    "ServerLIZ U",
    "Firma A 80",
    "PWAusw Y PROP_Im_Betrieb|Homeoffice|Außendienst|Messe|Sonstiges",
    "ServerPW1 A 80",
    "PWSpeichern B",
    "AutoLogin B",
    "IPManuell Y",
};

struct ZugangsdatenMaskRec {
    static constexpr size_t kOffServerIP = 0;       // 80
    static constexpr size_t kOffPortNr = 80;        // 2
    static constexpr size_t kOffServerLIZ = 82;     // 4
    static constexpr size_t kOffFirma = 86;         // 80
    static constexpr size_t kOffPWAusw = 166;       // 1: 0..4
    static constexpr size_t kOffServerPW1 = 167;    // 80
    static constexpr size_t kOffPWSpeichern = 247;  // 1
    static constexpr size_t kOffAutoLogin = 248;    // 1
    static constexpr size_t kOffIPManuell = 249;    // 1: 0 looked up, 1 entered by hand
    static constexpr size_t kSize = 250;
    static constexpr size_t kTextMax = 80;

    uint8_t bytes[kSize] = {};

    void Clear();
    // Zeroes the password field.
    void ClearSecret();

    uint16_t PortNr() const { return platform::LoadLE16(bytes + kOffPortNr); }
    uint32_t ServerLIZ() const { return platform::LoadLE32(bytes + kOffServerLIZ); }
    uint8_t PWAusw() const { return bytes[kOffPWAusw]; }
    uint8_t PWSpeichern() const { return bytes[kOffPWSpeichern]; }
    uint8_t AutoLogin() const { return bytes[kOffAutoLogin]; }
    uint8_t IPManuell() const { return bytes[kOffIPManuell]; }
    std::string_view ServerIP() const { return Text(kOffServerIP); }
    std::string_view Firma() const { return Text(kOffFirma); }
    std::string_view ServerPW1() const { return Text(kOffServerPW1); }

    void SetPortNr(uint16_t v) { platform::StoreLE16(bytes + kOffPortNr, v); }
    void SetServerLIZ(uint32_t v) { platform::StoreLE32(bytes + kOffServerLIZ, v); }
    void SetPWAusw(uint8_t v) { bytes[kOffPWAusw] = v; }
    void SetPWSpeichern(uint8_t v) { bytes[kOffPWSpeichern] = v; }
    void SetAutoLogin(uint8_t v) { bytes[kOffAutoLogin] = v; }
    void SetIPManuell(uint8_t v) { bytes[kOffIPManuell] = v; }
    // Cut at 80 characters; the rest of the field is zero-filled.
    void SetServerIP(std::string_view s) { SetText(kOffServerIP, s); }
    void SetFirma(std::string_view s) { SetText(kOffFirma, s); }
    void SetServerPW1(std::string_view s) { SetText(kOffServerPW1, s); }

private:
    std::string_view Text(size_t off) const;
    void SetText(size_t off, std::string_view s);
};
static_assert(sizeof(ZugangsdatenMaskRec) == 250, "the access-data mask record has 250 bytes");

}  // namespace starter

// The mask record cleared and filled from the access data.
void Zugangsdaten_InMaske(const ZugangsdatenRec& zd, starter::ZugangsdatenMaskRec& mask);

// The access data cleared and filled from the mask record; valid and confirmed.
void Zugangsdaten_AusMaske(const starter::ZugangsdatenMaskRec& mask, ZugangsdatenRec& zd);
