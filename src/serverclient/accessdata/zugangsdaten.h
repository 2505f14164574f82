// The access-data record, its TAB-separated text forms and their coded forms
// ("Serverdaten" of the local INI, the " /KVCloud=" start argument), and the
// scrambling of the login request and answer built from the same parts.
//
// Record: 273 bytes, packed, little-endian, reached only through the accessors
// (never a reference into the bytes). The process-wide record lives here in the
// server client (GlobalZugangsdaten), empty from the start of the process.
//
// Coded text: 6-byte scramble header, the text XOR-combined with key bytes, the
// CRC-32 of both (little-endian), all written six bits to a character.
//
// The key table is made at run time from the setting "ZUGANGSDATEN_SCHLUESSEL"
// (environment KV_ZUGANGSDATEN_SCHLUESSEL); without it the built-in default text
// serves, so coded texts of other programs with the same default stay readable.
// The scrambling hides the data from a casual look; it is no encryption.
//
// Secrets: nothing here writes a password or a coded text to a log, a dump or a
// message; callers keep it that way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/strings/cstr.h"
#include "platform/byteorder.h"

// ---- The record -----------------------------------------------------------------

struct ZugangsdatenRec {
    static constexpr size_t kOffGueltig = 0;             // 1 when the record holds access data
    static constexpr size_t kOffServerIP = 1;            // 81: address, zero-terminated
    static constexpr size_t kOffPortNr = 82;             // 4: TCP port, 0 means 705
    static constexpr size_t kOffServerLIZ = 86;          // 4: customer number
    static constexpr size_t kOffFirma = 90;              // 81: company short name, zero-terminated
    static constexpr size_t kOffPWAusw = 171;            // 2: password kind 0..5
    static constexpr size_t kOffServerPW1 = 173;         // 80: password, zero-filled, no terminator when full
    static constexpr size_t kOffPWSpeichern = 253;       // store the password here
    static constexpr size_t kOffAutoLogin = 254;         // log on without the dialog
    static constexpr size_t kOffIPManuell = 255;         // address entered by hand
    static constexpr size_t kOffDialogBestaetigt = 256;  // the user confirmed the dialog
    static constexpr size_t kOffServerKennung = 257;     // 8: identifier from the cloud login
    static constexpr size_t kOffStarterID = 265;         // 8: "StarterID" of this installation
    static constexpr size_t kSize = 273;

    static constexpr int kTextMax = 80;      // characters of ServerIP, Firma, ServerPW1
    static constexpr int kStoredIPMax = 30;  // characters of ServerIP in the text forms

    uint8_t bytes[kSize] = {};

    void Clear();

    uint8_t Gueltig() const { return bytes[kOffGueltig]; }
    uint32_t PortNr() const { return Get32(kOffPortNr); }
    uint32_t ServerLIZ() const { return Get32(kOffServerLIZ); }
    uint16_t PWAusw() const { return platform::LoadLE16(bytes + kOffPWAusw); }
    uint8_t PWSpeichern() const { return bytes[kOffPWSpeichern]; }
    uint8_t AutoLogin() const { return bytes[kOffAutoLogin]; }
    uint8_t IPManuell() const { return bytes[kOffIPManuell]; }
    uint8_t DialogBestaetigt() const { return bytes[kOffDialogBestaetigt]; }
    uint64_t ServerKennung() const { return Get64(kOffServerKennung); }
    uint64_t StarterID() const { return Get64(kOffStarterID); }

    // The texts (without the zero bytes behind them).
    std::string_view ServerIP() const { return Text(kOffServerIP, kTextMax); }
    std::string_view Firma() const { return Text(kOffFirma, kTextMax); }
    std::string_view ServerPW1() const { return Text(kOffServerPW1, kTextMax); }

    void SetGueltig(uint8_t v) { bytes[kOffGueltig] = v; }
    void SetPortNr(uint32_t v) { Put32(kOffPortNr, v); }
    void SetServerLIZ(uint32_t v) { Put32(kOffServerLIZ, v); }
    void SetPWAusw(uint16_t v) { platform::StoreLE16(bytes + kOffPWAusw, v); }
    void SetPWSpeichern(uint8_t v) { bytes[kOffPWSpeichern] = v; }
    void SetAutoLogin(uint8_t v) { bytes[kOffAutoLogin] = v; }
    void SetIPManuell(uint8_t v) { bytes[kOffIPManuell] = v; }
    void SetDialogBestaetigt(uint8_t v) { bytes[kOffDialogBestaetigt] = v; }
    void SetServerKennung(uint64_t v) { Put64(kOffServerKennung, v); }
    void SetStarterID(uint64_t v) { Put64(kOffStarterID, v); }

    // Texts are cut at 80 characters (the field's size); the rest of the field
    // is zero-filled.
    void SetServerIP(std::string_view s) { SetText(kOffServerIP, kTextMax, s); }
    void SetFirma(std::string_view s) { SetText(kOffFirma, kTextMax, s); }
    void SetServerPW1(std::string_view s) { SetText(kOffServerPW1, kTextMax, s); }

private:
    uint32_t Get32(size_t off) const;
    uint64_t Get64(size_t off) const;
    void Put32(size_t off, uint32_t v);
    void Put64(size_t off, uint64_t v);
    std::string_view Text(size_t off, int max) const;
    void SetText(size_t off, int max, std::string_view s);
};
static_assert(sizeof(ZugangsdatenRec) == 273, "the access-data record has 273 bytes");

// The process-wide access-data record.
ZugangsdatenRec& GlobalZugangsdaten();

// ---- Selectors of the four uses ----------------------------------------------------

inline constexpr int kSelektorZugangsdaten = 1;    // storage form and start argument
inline constexpr int kSelektorWebAntwort = 2;      // the coded web answer
inline constexpr int kSelektorAnmeldung = 3;       // login request body
inline constexpr int kSelektorAnmeldeAntwort = 4;  // login answer body

inline constexpr uint32_t kAnmeldungLaenge = 569;        // scrambled bytes of the login request
inline constexpr uint32_t kAnmeldeAntwortLaenge = 2195;  // scrambled bytes of the login answer

// Longest text that can be coded into a CStr1000: 2 * (L + 10) <= 1000.
inline constexpr int kKodierbarMax = 490;

// The setting that holds the text the key table is made from.
inline constexpr std::string_view kSettingSchluessel = "ZUGANGSDATEN_SCHLUESSEL";

// ---- Text forms ----------------------------------------------------------------------

// The twelve TAB-separated fields (full form when `speicherform` is false; the
// storage form leaves the password empty unless PWSpeichern is set, and
// ServerKennung always empty). False, with `out` empty, when the record cannot be
// written without change: an address of more than 30 characters, or a TAB in a
// text field.
bool Server_ZugangsdatenText(const ZugangsdatenRec& rec, CStr1000& out, bool speicherform);

// Fills the record from a text form (record cleared first; Gueltig set to 1).
void Server_ZugangsdatenAusText(ZugangsdatenRec& rec, const char* text);

// ---- Coded forms ----------------------------------------------------------------------

// Text form of the record, coded. False (and `out` empty) when the text form
// cannot be written or is too long to code.
bool Server_ZugangsdatenSchreiben(const ZugangsdatenRec& rec, CStr1000& out, bool speicherform);

// Clears the record, decodes, fills it. On failure an information box says that
// the data could not be read; the record stays cleared. True when read.
bool Server_ZugangsdatenLesen(ZugangsdatenRec& rec, const char* kodiert);

// Codes a text with the access-data selector. False when it is longer than 490
// characters: `out` is then left empty (the text is never handed back uncoded).
bool Server_ZugangsdatenKodieren(CStr1000& out, std::string_view text);
// The same with a selector of its own (the web answer uses kSelektorWebAntwort).
bool Server_ZugangsdatenKodierenMit(CStr1000& out, std::string_view text, int selektor);

// Decodes a coded text; false (and `out` empty) for a cut, damaged or foreign text.
bool Server_ZugangsdatenDekodieren(CStr1000& out, const char* kodiert, int selektor);

// ---- Scrambling ------------------------------------------------------------------------

// A scramble header for `laenge` bytes (at most 4095): markers with random upper
// bits, the start value from the performance counter, the length.
void Server_ScrambleKopf(uint8_t kopf[6], uint32_t laenge);

// Builds the header for the 569-byte login request body and scrambles it in place.
void Server_AnmeldungVerwuerfeln(uint8_t kopf[6], uint8_t* daten);

// Scrambles or unscrambles `laenge` bytes in place with the header's key run.
// False without touching the data when the marker of byte 0 is wrong; else the
// data are combined and the result is true when the header's length equals
// `laenge` and the marker of byte 1 is right.
bool Server_Verwuerfeln(uint8_t* daten, const uint8_t kopf[6], uint32_t laenge, int selektor);

// ---- Six bits to a character -----------------------------------------------------------

// n bytes -> (8n / 6) + 1 characters. Bytes that do not fit into the output
// (more than 748) leave it empty and give false.
bool Text6BitKodieren(CStr1000& out, const uint8_t* bytes, size_t count);

// Characters outside the alphabet are passed over. False when more bytes would
// come out than `capacity`, or when the text is not exactly what the coder makes
// of the bytes (a wrong character count, or set bits past the last byte).
bool Text6BitDekodieren(uint8_t* out, size_t& count, size_t capacity, const char* text);

// ---- Tests ------------------------------------------------------------------------------

// Fixes the header's random bits and start value for the next headers (tests of
// known coded texts); `fest` false goes back to random ones.
void Server_ScrambleKopfFest(bool fest, uint8_t zufall0 = 0, uint8_t zufall1 = 0, uint16_t startwert = 0,
                             uint8_t zufall4 = 0);
