// Paths of the launcher: the launcher's own program folder and the user's local
// application-data folder, as the system's paths (platform::HostPathToSystemPath).
#pragma once

#include "base/strings/cstr.h"

namespace starter {

// Appends '\' unless the text is empty or already ends with '\' or '/'.
void AppendBackslashIfMissing(CStr200& path);

// The folder of the running program, ending in '\'; false when it cannot be told
// or does not fit.
bool StarterProgramFolder(CStr200& folder);

// The user's local application-data folder ($XDG_DATA_HOME, else ~/.local/share),
// created when missing, in the system's form without a trailing '\'. False when
// it cannot be found or made.
bool LocalAppDataFolder(CStr200& folder);

}  // namespace starter
