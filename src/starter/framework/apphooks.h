// The launcher's answers to the framework's application hooks.
//
// InstallStarterAppHooks installs them for the whole process; the launcher calls
// it before InitFrameworkGlobals, so that "Init-7" already asks the launcher.
#pragma once

#include "base/services/apphooks_base.h"

namespace starter {

class StarterAppHooks : public base::AppHooks {
public:
    // No alternative layout.
    bool AltLayoutEnabled() override;
    // Nothing to do.
    void OnInternalError() override;
    // Every field of the change protocol is written.
    bool ProtokollUnterdruecken() override;
    // Appends "USER"; no name is known (false).
    bool GetUserName(CStr200& text) override;
    // The framework's base folder.
    void GetBilderOrdner(CStr200& folder) override;
    // "Lokalpfad" of the Windows profile, section "Korvandi", else section "QUN";
    // at most 200 characters, empty when neither has one.
    void LeseLokalpfad(CStr200& folder) override;
};

// The process's one StarterAppHooks, installed with SetAppHooks.
StarterAppHooks& TheStarterAppHooks();
void InstallStarterAppHooks();

}  // namespace starter
