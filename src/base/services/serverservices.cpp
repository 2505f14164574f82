#include "base/services/serverservices.h"

namespace {

base::ServerServices g_defaults;
base::ServerServices* g_installed = nullptr;

base::ServerServices& Active() { return g_installed ? *g_installed : g_defaults; }

}  // namespace

void base::ServerServices::Protokolleintrag(const char*, const CallCodeRec&) {}

void base::ServerServices::Abmelden() {}

bool base::ServerServices::IstAktiv() { return false; }

base::ServerServices* base::SetServerServices(base::ServerServices* services)
{
    base::ServerServices* previous = g_installed;
    g_installed = services;
    return previous;
}

void Server_Protokolleintrag(const char* text, const CallCodeRec& rec) { Active().Protokolleintrag(text, rec); }

void Server_Abmelden() { Active().Abmelden(); }

bool Server_IstAktiv() { return Active().IstAktiv(); }
