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
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/login/loginrecords.h"

// Logs this workstation in on channel 0. `antwort` (when not null) must hold
// LoginAnswer::kSize bytes; the whole answer is copied into it on success.
// A port of 0 in the access data becomes 705 and is written back; in cloud mode
// the server-given identifier is stored into the access data on success.
bool Server_Anmelden(ZugangsdatenRec& zd, uint32_t callCode, uint8_t* antwort);

// The computer-name override when set (at most 30 characters), else the
// computer name of the system.
void GetRechnername(CStr200& name);

namespace serverclient {

// An address that begins with this text logs in without any connection.
inline constexpr std::string_view kNoServer = "NOKVSERVER";
// The dump of a refused or odd answer.
inline constexpr const char* kDumpFile = "C:\\Dump.DAT";

// The box of a cloud login that the server answers with a code the login does
// not know: the server refused the access data. %1 is the code, %2 the received
// length (kept for support, as in the box of such an answer without access data).
inline constexpr const char* kAccessDataRefusedText =
    "Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm ist fehlgeschlagen: Der Server hat die "
    "Zugangsdaten abgelehnt.\n\nBitte prüfen Sie die Korvandi-Anwendernummer, die Firmen-Kurzbezeichnung, den "
    "Paßwort-Typ und das Paßwort.\n\n(Für den Support: Code = %1, Erg = %2)";

// The computer-number prompt after answer codes 2 and 11: the registered name
// and Windows user of the number in use and the first free number; returns the
// number entered (never 0), or 0 when the user cancelled.
using ComputerNumberPrompt = uint16_t (*)(const char* rechnername, const char* benutzer, uint16_t ersteFreie);

// The login's process-wide values (one instance; ResetLogin restores the start
// state, for tests).
struct LoginState {
    // The login returns false at once while this is 0 (the cloud road sets it).
    uint8_t loginAllowed = 0;
    // Computer-name override (the launcher copies its "/Rechnername=" here) and,
    // behind it, the administrator mode that an application may set.
    char computerName[31] = {};
    uint8_t adminMode = 0;
    // Kept from an accepted answer for the application (offsets 358, 398, 478).
    char text40[41] = {};
    char text80[81] = {};
    char text20[21] = {};
    // The language value of the answer (offset 2204).
    uint8_t language = 0;
    // The computer-number prompt (the launcher installs its dialog); null: no
    // number can be given, the login ends after the server's question.
    ComputerNumberPrompt computerNumberPrompt = nullptr;
    // The forced flag of the last request sent (tests read it).
    uint8_t lastRequestForced = 0;
};
LoginState& Login();
void ResetLogin();

// ---- File list of the login answer ------------------------------------------------

struct ServerFile {
    std::string name;  // relative to the local folder, as the server gave it
    FileIdent ident;   // the file's identity on the server
};

// Result of reading the file list.
struct ServerFileList {
    std::vector<ServerFile> files;     // usable entries, in list order
    std::vector<std::string> refused;  // names refused as unsafe (see below)
};

// Reads the file list of a login answer of `length` bytes (at most
// LoginAnswer::kSize are looked at). False when the count, an offset or a
// name runs outside the answer (the answer is damaged); `list` is then empty.
// A name that is not a plain name or a relative path below the local folder
// (empty, "..", ".", an absolute path, a drive, a control character, a
// character a file name cannot hold) is left out and listed in `refused`.
bool ReadFileList(const uint8_t* answer, uint32_t length, ServerFileList& list);

// Whether a file name from the server may be placed below the local folder.
bool FileNameAllowed(std::string_view name);

// The hexadecimal text of `n` bytes: pairs, a blank after every five bytes.
std::string HexText(const uint8_t* bytes, size_t n);

// Writes `n` bytes of an answer to the dump file "C:\Dump.DAT": readable and
// writable by its user only, never through a symbolic link. A file that cannot
// be created is passed over; a write that fails after that shows "Konnte
// Dump-Datei nicht speichern". True when written.
bool WriteDump(const uint8_t* bytes, size_t n);

}  // namespace serverclient
