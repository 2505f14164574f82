#include "base/services/apphooks_base.h"

#include "base/messages/readonly.h"

namespace {
AppHooks g_defaults;
AppHooks* g_installed = nullptr;

AppHooks& Hooks() { return g_installed ? *g_installed : g_defaults; }
}  // namespace

bool AppHooks::AltLayoutEnabled() { return false; }
void AppHooks::OnInternalError() {}
bool AppHooks::ProtokollUnterdruecken() { return false; }
bool AppHooks::GetUserName(CStr200&) { return false; }
void AppHooks::GetBilderOrdner(CStr200& folder)
{
    folder.Clear();
    GetBaseFolder(folder);
}
void AppHooks::LeseLokalpfad(CStr200& folder) { folder.Clear(); }

AppHooks* SetAppHooks(AppHooks* hooks)
{
    AppHooks* before = g_installed;
    g_installed = hooks;
    return before;
}

bool App_AltLayoutEnabled() { return Hooks().AltLayoutEnabled(); }
void App_OnInternalError() { Hooks().OnInternalError(); }
bool App_ProtokollUnterdruecken() { return Hooks().ProtokollUnterdruecken(); }
bool App_GetUserName(CStr200& text) { return Hooks().GetUserName(text); }
void App_GetBilderOrdner(CStr200& folder) { Hooks().GetBilderOrdner(folder); }
void LeseLokalpfad(CStr200& folder) { Hooks().LeseLokalpfad(folder); }
