// The server client's message pump: every wait of the framework that keeps the
// user interface alive (the server client's waits, the wait dialogs, the print
// manager's abort procedure) dispatches the waiting window messages through it.
//
// The framework base reaches it through its server-services interface
// (Server_PumpMessages of base/services/serverservices.h); the program installs it at
// start-up with InstallServerClientServices.
#pragma once

#include <cstdint>

#include "base/services/serverservices.h"

// Dispatches waiting window messages of the application's thread, at most 100 a
// call. Sets *progress (when given) to 1 when it dispatched at least one and
// leaves it untouched otherwise. false only when the messages could not be
// fetched (called off the application's thread); a quit request is dispatched
// like any other message and ends nothing.
bool ServerClient_PumpMessages(uint8_t* progress);

// The server client's side of the base's server services. Log entries, log-off
// and server mode keep the base's defaults until the server client's channel
// code overrides them in a class derived from this one.
class ServerClientServices : public ServerServices {
public:
    bool PumpMessages(uint8_t* progress) override;
};

// Installs the server client's services into the base (one object for the whole
// process) and returns it; Uninstall puts the base's defaults back.
ServerClientServices& InstallServerClientServices();
void UninstallServerClientServices();
