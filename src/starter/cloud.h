// The cloud road of the launcher: stored access data from "KVLokal.Ini", the web
// lookup of the server's address, the login, the download of the program files
// whose last-write time differs from the local copy, the logoff and the storing
// of changed access data. The launch then passes the access data on in coded form
// (" /KVCloud=").
//
// "KVLokal.Ini", section "Korvandi":
//   "Serverdaten"  the coded storage form of the access data (at most 1000 characters)
//   "AutoLogon"    0 or 1: log on without showing the access-data dialog
//   "StarterID"    the installation's 64-bit identifier in decimal, made once
// The file holds coded access data, so it is kept readable by its user only.
//
// Secrets: no password and no coded text is written to a log or shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serverclient/zugangsdaten.h"

class StarterUpdate;

// The first comparison's results are kept for this many files; later files are
// compared again before their download.
inline constexpr size_t kCloudVergleichBehalten = 20000;

// What the road calls of the server client and of the dialog framework; the
// defaults are the real ones. Tests put their own in place.
struct CloudAufrufe {
    // The login with the record; on success the whole answer is in `antwort`
    // (kAnmeldeAntwortGroesse bytes of serverclient/login.h).
    std::function<bool(ZugangsdatenRec& rec, uint8_t* antwort)> anmelden;
    // One download: 1 correct, 2 nothing to send, 0 failed.
    std::function<uint8_t(const char* lokalerPfad, const char* serverName)> getFile;
    std::function<void()> abmelden;
    // The access-data dialog on the record; true when the user confirmed it.
    std::function<bool(ZugangsdatenRec& rec)> eingeben;
    // The web lookup.
    std::function<bool(ZugangsdatenRec& rec, CStr1000& meldung)> webAbfrage;
};
// The calls in use (set to the defaults on first use).
CloudAufrufe& CloudCalls();
// Back to the defaults.
void ResetCloudCalls();

// The cloud road on the start state (its local folder and "KVLokal.Ini"); the
// global access-data record is filled. True when the local folder is up to date
// as far as the downloads succeeded; the self-update flag is set when the
// launcher's own file was downloaded into "Update\".
bool AnmeldedatenPruefen(StarterUpdate& state);

// The access-data dialog. Data-entry masks are not available yet: an information
// box says so, and the result is false (as a cancelled dialog).
bool ZugangsdatenEingeben(StarterUpdate& state);

// The coded full form of the global record for " /KVCloud="; nothing when it
// cannot be coded.
std::optional<std::string> CloudStartArgument();

// Reads "StarterID" of an INI file; when empty makes one from the current time
// and writes it in decimal. The identifier.
uint64_t StarterIDLesenOderAnlegen(const char* kvLokalIni);

// Makes the INI file readable and writable by its user only (created empty when
// missing). False when that fails.
bool KVLokalNurFuerBenutzer(const char* kvLokalIni);
