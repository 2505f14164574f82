// The login of a table-server client program to the test server on loopback:
// the server client's state reset, the computer name set, logged in with
// access data naming 127.0.0.1 and the port. The caller has set DRIVE_C.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/startup/globals.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"

namespace tabletest {

// The server client as before its first login: channel services installed,
// sockets ready, not connected, default time limits with a 3 s connect, the
// login state reset and a login allowed.
inline void ResetClientForLogin()
{
    using namespace serverclient;
    InstallServerClientChannelServices();
    Server_InitSockets();
    ClientState& st = ServerClient();
    st.Verbindungsstatus = 0;
    st.ServerModus = 0;
    st.RechnerNr = 0;
    st.limits = TimeLimits{};
    st.limits.connectMs = 3000;
    ResetLogin();
    Login().loginAllowed = 1;
}

// tableOpen: the client's answer to "is this table's descriptor in use" (null:
// the client's own).
inline bool LogInOnLoopback(uint16_t port, const char* computerName, bool (*tableOpen)(uint16_t) = nullptr)
{
    using namespace serverclient;
    ResetClientForLogin();
    if (tableOpen)
        ServerClient().hooks.tableOpen = tableOpen;
    std::snprintf(Login().computerName, sizeof Login().computerName, "%s", computerName);
    StationSectionName.Clear();
    static ZugangsdatenRec zd;
    zd.Clear();
    zd.SetServerIP("127.0.0.1");
    zd.SetPortNr(port);
    return Server_Anmelden(zd, 34999, nullptr);
}

}  // namespace tabletest
