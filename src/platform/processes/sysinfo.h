// System information: the program's own path, the temporary folder, the computer
// and user names and the process id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Host path of the running program (from /proc/self/exe), as the host spells it;
// the file layer maps it to the system's Windows form. Nothing when the host cannot
// tell (last error set). Through the hooks of platform/clock.h.
std::optional<std::string> GetModuleFileName();

// Host path of the temporary folder, ending in '/': $TMPDIR when it is set to an
// absolute path, else /tmp. Through the hooks of platform/clock.h.
std::string GetTempPath();

// Host path of the user's local application-data folder, without a trailing '/':
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; made (with the
// user's default permissions) when missing. Nothing when no home folder is known
// or the folder cannot be made (last error set).
std::optional<std::string> GetLocalAppDataFolder();

// The computer name: the host name up to its first '.', in CP1252, cut to 15
// characters as Windows does and upper-cased. Nothing when the host name cannot be
// read or is empty (last error set).
std::optional<std::string> GetComputerName();
// The same made from a given host name (UTF-8).
std::string ComputerNameFromHostName(std::string_view hostName);

// The name of the user this process runs as (CP1252): the account's name, else
// $USER or $LOGNAME. Nothing when none is known (last error set).
std::optional<std::string> GetUserName();

uint32_t GetCurrentProcessId();

// The processors this thread may run on (its affinity mask, which a pinned or
// confined program has narrower than the machine), at least 1.
unsigned GetAllowedProcessorCount();

// How busy the machine is, without waiting: the threads it has running or
// waiting for a processor, the larger of the count at this moment and the
// average of the last minute (Linux: /proc/loadavg); nothing when the host
// cannot tell. Through the hooks of platform/clock.h.
std::optional<uint32_t> GetRunnableThreadCount();

// The longest computer name Windows keeps.
inline constexpr size_t kMaxComputerNameLength = 15;

}  // namespace platform
