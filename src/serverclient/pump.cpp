/*
 * Routes the base's message pumping to the user-interface pump through one process-wide services
 * object. That object is installed into the base, and it is removed only while it is still the
 * installed one.
 */
#include "serverclient/pump.h"

#include "ui/message_pump.h"

bool ServerClient_PumpMessages(uint8_t* progress) { return ui::PumpMessages(progress); }

bool ServerClientServices::PumpMessages(uint8_t* progress) { return ServerClient_PumpMessages(progress); }

namespace {

ServerClientServices g_services;

}  // namespace

ServerClientServices& InstallServerClientServices()
{
    SetServerServices(&g_services);
    return g_services;
}

void UninstallServerClientServices()
{
    // Someone else's services stay in place.
    ServerServices* previous = SetServerServices(nullptr);
    if (previous != &g_services)
        SetServerServices(previous);
}
