/*
 * Gives the framework's application hooks the launcher's fixed answers. The one instance is
 * created on first use and never freed, so the pointer handed to SetAppHooks stays valid.
 */
#include "starter/framework/apphooks.h"

#include "base/messages/readonly.h"
#include "platform/files/profile.h"

namespace starter {

bool StarterAppHooks::AltLayoutEnabled() { return false; }

void StarterAppHooks::OnInternalError() {}

bool StarterAppHooks::ProtokollUnterdruecken() { return false; }

bool StarterAppHooks::GetUserName(CStr200& text)
{
    // Appends without clearing, so the caller's text keeps its start.
    text.Append("USER");
    return false;
}

void StarterAppHooks::GetBilderOrdner(CStr200& folder)
{
    folder.Clear();
    GetBaseFolder(folder);
}

void StarterAppHooks::LeseLokalpfad(CStr200& folder)
{
    // One byte beyond the capacity holds the terminator; the first section with a non-empty value
    // wins.
    char value[CStr200::kCapacity + 1] = {};
    for (const char* section : {"Korvandi", "QUN"}) {
        platform::GetProfileString(section, "Lokalpfad", "", value, sizeof value);
        if (value[0])
            break;
    }
    folder.Assign(value);
}

StarterAppHooks& TheStarterAppHooks()
{
    // Never destroyed: it stays installed up to the process's end.
    static StarterAppHooks* hooks = new StarterAppHooks();
    return *hooks;
}

void InstallStarterAppHooks() { base::SetAppHooks(&TheStarterAppHooks()); }

}  // namespace starter
