#include "base/services/serverservices.h"

#include "ui/message_pump.h"

namespace {

ServerServices g_defaults;
ServerServices* g_installed = nullptr;

ServerServices& Active() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

void ServerServices::Protokolleintrag(const char*, const CallCodeRec&) {}

bool ServerServices::PumpMessages(uint8_t* progress) { return ui::PumpMessages(progress); }

void ServerServices::Abmelden() {}

bool ServerServices::IstAktiv() { return false; }

ServerServices* SetServerServices(ServerServices* services)
{
    ServerServices* previous = g_installed;
    g_installed = services;
    return previous;
}

void Server_Protokolleintrag(const char* text, const CallCodeRec& rec) { Active().Protokolleintrag(text, rec); }

bool Server_PumpMessages(uint8_t* progress) { return Active().PumpMessages(progress); }

void Server_Abmelden() { Active().Abmelden(); }

bool Server_IstAktiv() { return Active().IstAktiv(); }
