// The login of this workstation on channel 0 (command 21), the workstation name,
// and the file list that the login answer carries for the launcher.
//
// Server_Anmelden connects, sends the scrambled request, reads and unscrambles
// the answer and handles every answer code; it returns true only for an accepted
// answer of full length (code 0, or 12 counted as 0) with a sound file list.
// Every refusal is shown to the user before the result; secrets of the access
// data never reach a message, a log entry or the dump file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/checksum/checksum.h"
#include "base/strings/cstr.h"
#include "serverclient/zugangsdaten.h"

inline constexpr uint32_t kAnmeldeAnfrageGroesse = 625;
inline constexpr uint32_t kAnmeldeAntwortGroesse = 66'588;
// This client's program version, sent with the login and shown in code 7's text.
inline constexpr uint32_t kProgrammVersion = 3'000'003;
// An address that begins with this text logs in without any connection.
inline constexpr std::string_view kKeinServer = "NOKVSERVER";
// The dump of a refused or odd answer.
inline constexpr const char* kDumpDatei = "C:\\Dump.DAT";

// Answer offsets that callers read (offsets from the start of the packet).
inline constexpr uint32_t kAntwortDateiAnzahl = 2215;  // u16: number of files
inline constexpr uint32_t kAntwortIdentOffset = 2221;  // u32: identity array (0: 46788)
inline constexpr uint32_t kAntwortNamenOffset = 2225;  // u32: name block (0: 56588)
inline constexpr uint32_t kStandardIdentOffset = 46'788;
inline constexpr uint32_t kStandardNamenOffset = 56'588;

// The computer-number prompt after answer codes 2 and 11: the registered name
// and Windows user of the number in use and the first free number; returns the
// number entered (never 0), or 0 when the user cancelled.
using RechnerNrAbfrage = uint16_t (*)(const char* rechnername, const char* benutzer, uint16_t ersteFreie);

// The login's process-wide values (one instance; Server_LoginZuruecksetzen
// restores the start state, for tests).
struct ServerLoginState {
    // The login returns false at once while this is 0 (the cloud road sets it).
    uint8_t AnmeldungErlaubt = 0;
    // Computer-name override (the launcher copies its "/Rechnername=" here) and,
    // behind it, the administrator mode that an application may set.
    char Rechnername[31] = {};
    uint8_t AdminModus = 0;
    // Kept from an accepted answer for the application (offsets 358, 398, 478).
    char Text40[41] = {};
    char Text80[81] = {};
    char Text20[21] = {};
    // The language value of the answer (offset 2204).
    uint8_t Sprachwert = 0;
    // The computer-number prompt; null: the default, which tells the user that
    // the number cannot be entered here yet and cancels.
    RechnerNrAbfrage rechnerNrAbfrage = nullptr;
    // The forced flag of the last request sent (tests read it).
    uint8_t LetzteAnfrageErzwungen = 0;
};
ServerLoginState& ServerLogin();
void Server_LoginZuruecksetzen();

// Logs this workstation in on channel 0. `antwort` (when not null) must hold
// kAnmeldeAntwortGroesse bytes; the whole answer is copied into it on success.
// A port of 0 in the access data becomes 705 and is written back; in cloud mode
// the server-given identifier is stored into the access data on success.
bool Server_Anmelden(ZugangsdatenRec& zd, uint32_t callCode, uint8_t* antwort);

// The computer-name override when set (at most 30 characters), else the
// computer name of the system.
void GetRechnername(CStr200& name);

// ---- File list of the login answer ------------------------------------------------

struct ServerDatei {
    std::string name;  // relative to the local folder, as the server gave it
    FileIdent ident;   // the file's identity on the server
};

// Result of reading the file list.
struct ServerDateiListe {
    std::vector<ServerDatei> dateien;    // usable entries, in list order
    std::vector<std::string> abgelehnt;  // names refused as unsafe (see below)
};

// Reads the file list of a login answer of `laenge` bytes (at most
// kAnmeldeAntwortGroesse are looked at). False when the count, an offset or a
// name runs outside the answer (the answer is damaged); `liste` is then empty.
// A name that is not a plain name or a relative path below the local folder
// (empty, "..", ".", an absolute path, a drive, a control character, a
// character a file name cannot hold) is left out and listed in `abgelehnt`.
bool Server_DateiListeLesen(const uint8_t* antwort, uint32_t laenge, ServerDateiListe& liste);

// Whether a file name from the server may be placed below the local folder.
bool Server_DateinameZulaessig(std::string_view name);

// The hexadecimal text of `n` bytes: pairs, a blank after every five bytes.
std::string Server_HexText(const uint8_t* bytes, size_t n);

// Writes `n` bytes of an answer to the dump file "C:\Dump.DAT": readable and
// writable by its user only, never through a symbolic link. A file that cannot
// be created is passed over; a write that fails after that shows "Konnte
// Dump-Datei nicht speichern". True when written.
bool Server_DumpSchreiben(const uint8_t* bytes, size_t n);
