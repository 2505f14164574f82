/*
 * Forwards the framework's App_ calls and LeseLokalpfad to the AppHooks object the application
 * installed. While none is installed, they go to a file-local default object.
 */
#include "base/services/apphooks_base.h"

#include "base/messages/readonly.h"

namespace {
base::AppHooks g_defaults;
base::AppHooks* g_installed = nullptr;

// Resolved on every call, so a SetAppHooks call takes effect at once.
base::AppHooks& Hooks() { return g_installed ? *g_installed : g_defaults; }
}  // namespace

bool base::AppHooks::AltLayoutEnabled() { return false; }
void base::AppHooks::OnInternalError() {}
bool base::AppHooks::ProtokollUnterdruecken() { return false; }
bool base::AppHooks::GetUserName(CStr200&) { return false; }
void base::AppHooks::GetBilderOrdner(CStr200& folder)
{
    // Cleared before GetBaseFolder fills it.
    folder.Clear();
    GetBaseFolder(folder);
}
void base::AppHooks::LeseLokalpfad(CStr200& folder) { folder.Clear(); }

base::AppHooks* base::SetAppHooks(base::AppHooks* hooks)
{
    base::AppHooks* before = g_installed;
    // Only the pointer is stored. The old pointer is returned so that ScopedAppHooks can put it
    // back.
    g_installed = hooks;
    return before;
}

bool App_AltLayoutEnabled() { return Hooks().AltLayoutEnabled(); }
void App_OnInternalError() { Hooks().OnInternalError(); }
bool App_ProtokollUnterdruecken() { return Hooks().ProtokollUnterdruecken(); }
bool App_GetUserName(CStr200& text) { return Hooks().GetUserName(text); }
void App_GetBilderOrdner(CStr200& folder) { Hooks().GetBilderOrdner(folder); }
void LeseLokalpfad(CStr200& folder) { Hooks().LeseLokalpfad(folder); }
