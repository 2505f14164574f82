// Paths of the launcher: the host's paths expressed as the system's paths (through
// the drive table), the launcher's own program folder and the user's local
// application-data folder.
#pragma once

#include <string>
#include <string_view>

#include "base/strings/cstr.h"

namespace starter {

// The system's form of a host path: the drive letter whose mapped folder holds the
// path (the longest such folder wins) followed by the rest with '\' separators;
// a path below no mapped drive stays a host path (it begins with '/'). CP1252.
std::string SystemPathFromHost(std::string_view hostPath);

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
