// The hooks that the framework asks of the application.
//
// The application sits above the framework, so it installs one object with its
// answers at start-up (before InitFrameworkGlobals). Until then, and after it is
// uninstalled, the defaults answer as an application without wishes: no
// alternative layout, nothing to do on an internal error, no protocol entry
// suppressed, no user name, no local path, the base folder for pictures.
#pragma once

#include "base/strings/cstr.h"

namespace base {

class AppHooks {
public:
    virtual ~AppHooks() = default;

    // Whether the dialogs use the alternative layout (asked by "Init-7").
    virtual bool AltLayoutEnabled();
    // Called after an inconsistency of the table layer's lock bookkeeping was
    // reported to the server log.
    virtual void OnInternalError();
    // Asked for each changed field while the change protocol is written; true
    // leaves that field's entry out.
    virtual bool ProtokollUnterdruecken();
    // Completes a text that holds a user number with the user's name; true when a
    // name was found.
    virtual bool GetUserName(CStr200& text);
    // The folder of picture files (written into folder).
    virtual void GetBilderOrdner(CStr200& folder);
    // The configured local folder, used when the local application-data folder
    // cannot be found (written into folder; empty when none).
    virtual void LeseLokalpfad(CStr200& folder);
};

// Installs the application's hooks (nullptr: the defaults) and returns the ones
// installed before (nullptr for the defaults). The caller keeps ownership and
// uninstalls them before destroying them.
AppHooks* SetAppHooks(AppHooks* hooks);

// Installs hooks for a scope (tests) and puts the previous ones back at its end.
class ScopedAppHooks {
public:
    explicit ScopedAppHooks(AppHooks* hooks) : previous_(SetAppHooks(hooks)) {}
    ~ScopedAppHooks() { SetAppHooks(previous_); }
    ScopedAppHooks(const ScopedAppHooks&) = delete;
    ScopedAppHooks& operator=(const ScopedAppHooks&) = delete;

private:
    AppHooks* previous_;
};

}  // namespace base

// Calls through the installed hooks.
bool App_AltLayoutEnabled();
void App_OnInternalError();
bool App_ProtokollUnterdruecken();
bool App_GetUserName(CStr200& text);
void App_GetBilderOrdner(CStr200& folder);
void LeseLokalpfad(CStr200& folder);
