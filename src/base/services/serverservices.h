// The services of the database server client that the framework base calls.
//
// The base sits below the server client, so it calls these through one
// process-wide object that the server client installs at start-up. Until then
// the defaults answer plainly: no log entries, no server mode, no log-off.
//
// The message pump of every wait is the window layer's (ui/app/message_pump.h);
// Server_PumpMessages is that one pump under the name the framework knows it by.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "ui/app/message_pump.h"

namespace base {

class ServerServices {
public:
    virtual ~ServerServices() = default;

    // Sends a text as a log entry to the server (only while connected).
    virtual void Protokolleintrag(const char* text, const CallCodeRec& rec);
    // Logs off both channels and closes the connection.
    virtual void Abmelden();
    // Whether server mode is on (after a successful login).
    virtual bool IstAktiv();
};

// Installs the services for the whole process (nullptr: the defaults) and
// returns the ones installed before (nullptr for the defaults). The caller keeps
// ownership and uninstalls them before destroying them.
ServerServices* SetServerServices(ServerServices* services);

}  // namespace base

void Server_Protokolleintrag(const char* text, const CallCodeRec& rec);
// Dispatches waiting window messages (at most 100); sets *progress to 1 after a
// dispatched message when given; false only when fetching one failed.
inline constexpr auto& Server_PumpMessages = ui::PumpMessages;
void Server_Abmelden();
bool Server_IstAktiv();
