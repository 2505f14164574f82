#include "base/services/serverservices.h"

namespace {

ServerServices g_defaults;
ServerServices* g_installed = nullptr;

ServerServices& Active() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

void ServerServices::Protokolleintrag(const char*, const CallCodeRec&) {}

void ServerServices::Abmelden() {}

bool ServerServices::IstAktiv() { return false; }

ServerServices* SetServerServices(ServerServices* services)
{
    ServerServices* previous = g_installed;
    g_installed = services;
    return previous;
}

void Server_Protokolleintrag(const char* text, const CallCodeRec& rec) { Active().Protokolleintrag(text, rec); }

void Server_Abmelden() { Active().Abmelden(); }

bool Server_IstAktiv() { return Active().IstAktiv(); }
