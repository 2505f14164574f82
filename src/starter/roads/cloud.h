// The cloud road of the launcher: stored access data from "KVLokal.Ini", the web
// lookup of the server's address, the login, the download of the program files
// whose last-write time differs from the local copy, the logoff and the storing
// of changed access data. The launch then passes the access data on in coded form
// (" /KVCloud="). The road itself is StarterUpdate::AnmeldedatenPruefen (see
// starter/files/installation.h); it takes what it calls as a CloudCalls argument.
//
// "KVLokal.Ini", section "Korvandi":
//   "Serverdaten"  the coded storage form of the access data (at most 1000 characters)
//   "AutoLogon"    0 or 1: log on without showing the access-data dialog
//   "StarterID"    the installation's 64-bit identifier in decimal, made once and
//                  written with the access data after the first successful login
// The file holds coded access data, so it is narrowed to its user whenever the
// road reads or writes them.
//
// Secrets: no password and no coded text is written to a log or shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/download/getfile.h"

namespace starter {

// The first comparison's results are kept for this many files; later files are
// compared again before their download.
inline constexpr size_t kComparisonsKept = 20000;

// A login that the connection's loss ends does not end the launcher: the road
// shows the access-data dialog again. The boxes of the server client that say
// Korvandi must be closed say during the login what follows instead: the first
// text replaces "Korvandi muß geschlossen werden.", the second the question's
// "(Sonst muß Korvandi geschlossen werden)".
inline constexpr const char* kLoginEndsText =
    "Die Anmeldung wird abgebrochen. Danach erscheint wieder der Dialog der Zugangsdaten: OK versucht die "
    "Anmeldung noch einmal, Abbrechen beendet den Programmstart.";
inline constexpr const char* kLoginEndsQuestionText = "(Sonst wird die Anmeldung abgebrochen)";

// The text of a server client's box as the login of the road shows it (above).
std::string LoginBoxText(std::string_view text);

// What the road calls of the server client and of the dialog framework.
// DefaultCloudCalls gives the real ones; tests pass their own.
struct CloudCalls {
    // The login with the record; on success the whole answer is in `answer`
    // (LoginAnswer::kSize bytes of serverclient/login/loginrecords.h).
    std::function<bool(ZugangsdatenRec& rec, uint8_t* answer)> login;
    // One download into the road's batch (serverclient/download/downloadbatch.h), which
    // the road commits after the last download.
    std::function<serverclient::GetFileResult(const char* localPath, const char* serverName,
                                              serverclient::DownloadBatch& batch)>
        getFile;
    std::function<void()> logoff;
    // The access-data dialog on the record; true when the user confirmed it.
    std::function<bool(ZugangsdatenRec& rec)> enterAccessData;
    // The web lookup of the server's address and port.
    std::function<bool(ZugangsdatenRec& rec, CStr1000& message)> webLookup;
};

// The server client's login, download and logoff, the web lookup and the
// access-data dialog (starter/dialogs/zugangsdatendialog.h).
CloudCalls DefaultCloudCalls();

// The coded full form of the global record for " /KVCloud="; nothing when it
// cannot be coded.
std::optional<std::string> CloudStartArgument();

// Reads "StarterID" of an INI file; when empty makes one from the current time
// (`made` set; the file is not written: the road stores a new identifier with
// the access data once the login succeeded, so that a start the user cancels
// leaves the file as it was). The identifier.
uint64_t ReadOrMakeStarterID(const char* kvLokalIni, bool& made);

// Makes the INI file readable and writable by its user only (created empty when
// missing). False when that fails.
bool MakeIniPrivate(const char* kvLokalIni);

}  // namespace starter
