/*
 * Routes the Server_ calls to the installed ServerServices object. While none is installed, they
 * go to a default object whose methods do nothing and report server mode as off.
 */
#include "base/services/serverservices.h"

namespace {

base::ServerServices g_serverDefaults;
base::ServerServices* g_serverInstalled = nullptr;

// Chosen anew on each call, so a SetServerServices call takes effect at once.
base::ServerServices& Active() { return g_serverInstalled ? *g_serverInstalled : g_serverDefaults; }

}  // namespace

void base::ServerServices::Protokolleintrag(const char*, const CallCodeRec&) {}

void base::ServerServices::Abmelden() {}

bool base::ServerServices::IstAktiv() { return false; }

base::ServerServices* base::SetServerServices(base::ServerServices* services)
{
    base::ServerServices* previous = g_serverInstalled;
    g_serverInstalled = services;
    return previous;
}

void Server_Protokolleintrag(const char* text, const CallCodeRec& rec) { Active().Protokolleintrag(text, rec); }

void Server_Abmelden() { Active().Abmelden(); }

bool Server_IstAktiv() { return Active().IstAktiv(); }
