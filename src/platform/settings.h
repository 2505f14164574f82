// Settings of the platform layer: where drive letters, lock folders, the HTTPS
// base address and the like lead on this host. A value set by the program (or a
// test) wins; otherwise the environment variable "KV_" + name is read. Names are
// upper case, e.g. "DRIVE_C" -> KV_DRIVE_C.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Names of the settings the layer reads.
inline constexpr std::string_view kSettingDrivePrefix = "DRIVE_";             // + letter: host folder of a drive
inline constexpr std::string_view kSettingLocalLockDir = "LOCAL_LOCK_DIR";    // "Local\" mutexes
inline constexpr std::string_view kSettingGlobalLockDir = "GLOBAL_LOCK_DIR";  // "Global\" mutexes
inline constexpr std::string_view kSettingRemoteSession = "REMOTE_SESSION";   // "1"/"0" forces the test
inline constexpr std::string_view kSettingHttpsBase = "HTTPS_BASE";           // base address of the web lookup
inline constexpr std::string_view kSettingCaFile = "CA_FILE";                 // CA bundle for HTTPS

// The value, or nothing when neither set nor in the environment.
std::optional<std::string> GetSetting(std::string_view name);
std::string GetSettingOr(std::string_view name, std::string_view fallback);

void SetSetting(std::string_view name, std::string_view value);
void UnsetSetting(std::string_view name);  // falls back to the environment again

// Forgets every value set by the program (tests).
void ResetSettings();

// The user's runtime folder (XDG_RUNTIME_DIR), where the window system and the
// "Local\" mutexes keep their files. A program calls SetUpRuntimeFolder before
// the window system starts: when the variable is missing, empty, not an absolute
// path, or does not name a folder of this user, the folder
// "/tmp/kv-runtime-<uid>" is made (mode 0700; one that is not a folder of this
// user, or a symbolic link, is never taken) and the variable set to it, so that
// the process and the programs it starts share it. Answers the folder in use,
// empty when none could be had (the variable is then left as it was).
std::string SetUpRuntimeFolder();

}  // namespace platform
