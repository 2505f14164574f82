// What the host tells about the session this process runs in: whether it is a
// remote session (a terminal-server stand-in), and the read-only registry values
// that the remote-session test compares.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The "remote session" system metric: setting "REMOTE_SESSION" ("1"/"0") forces the
// answer; otherwise true inside an SSH login or a remote-desktop session
// (SSH_CONNECTION, SSH_CLIENT, SSH_TTY or XRDP_SESSION set and not empty).
bool RemoteSessionMetric();

// The session number of this process: setting "SESSION_ID", else the login
// session's number (XDG_SESSION_ID when it is a decimal number); none when unknown.
std::optional<uint32_t> ProcessSessionId();

// A 32-bit value of the local machine's read-only registry stand-in. The host has no
// registry: a value is read from the setting "REG_" + value name (a decimal number),
// whatever the key path; none when unset or not a number.
std::optional<uint32_t> RegistryReadDword(std::string_view keyPath, std::string_view valueName);

}  // namespace platform
