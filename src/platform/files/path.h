// Path mapping of the file layer. Inside the system paths are Windows paths in
// CP1252 ("C:\Daten\Kunden.DTA"); on this host they lead into folders named by the
// drive table:
// - a drive letter leads to the host folder of the setting "DRIVE_<letter>";
// - a path that begins with '/' is a host path;
// - a relative path ("Daten\x", "C:x", "\x") is resolved against the current
//   folder set with SetCurrentFolder;
// - '\' and '/' both separate components; "." and ".." are resolved by text, and
//   ".." never climbs above the drive's folder (as on Windows above the root);
// - a component whose exact name is missing on the host is looked up without
//   regard to case, so files made on Windows keep their case;
// - names become UTF-8 on the host.
// Failures set the thread's last error: 3 (no current folder for a relative path,
// empty path), 15 (drive without a mapping), 123 (a character a Windows name cannot
// hold), 161 (network paths and device paths), 206 (longer than 259 characters, a
// name over 255, or over the host's limits).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Longest Windows path without the terminating zero (MAX_PATH - 1).
inline constexpr std::size_t kMaxWindowsPath = 259;
// Longest single name.
inline constexpr std::size_t kMaxWindowsName = 255;

// The host path (UTF-8) of a Windows path (CP1252), or nothing with the last error
// set. Every component but the last must be a folder for the file to exist; the
// result names a file that need not exist. A name missing as written stands for a
// name of the folder that differs only in case (the folder is read to find it);
// with `lastAsWritten` the last name is taken as written without that search.
std::optional<std::string> MapPath(std::string_view windowsPath, bool lastAsWritten = false);

// The host path of a Windows path in its canonical form: symbolic links of the
// existing part resolved, "." and ".." and repeated or trailing '/' removed, so
// that two paths of one file or folder give one text. Nothing when the path
// cannot be mapped.
std::optional<std::string> CanonicalHostPath(std::string_view windowsPath);

// The full Windows path of a path after resolving the current folder, "." and "..",
// with '\' as separator ("C:\a\b", or "/a/b" for host paths); nothing with the last
// error set when the path cannot be mapped.
std::optional<std::string> GetFullPathName(std::string_view windowsPath);

// The current folder that relative paths are resolved against (process-wide). It
// must exist as a folder; fails with 3 (missing) or 267 (not a folder).
bool SetCurrentFolder(std::string_view windowsPath);
// The current folder as a full Windows path, or empty when none is set.
std::string GetCurrentFolder();
// Forgets the current folder (tests).
void ResetCurrentFolder();

// The system's form of a host path (UTF-8), the way back of MapPath: inside the
// folder of a drive of the drive table (settings "DRIVE_<letter>" that name a host
// folder, i.e. begin with '/') the drive letter, ":\" and the rest with ''
// separators; the drive's folder itself is "X:\". The deepest such folder wins;
// of two letters on one folder the earlier in the alphabet. Outside every drive
// the host path stays as it is (it begins with '/', which the file layer takes
// as a host path). A path that ends in '/' keeps a trailing separator ('\' on a
// drive, '/' outside). Both the path and the drive folders are compared in their
// canonical form: symbolic links of the existing part are resolved, "." and ".."
// and repeated or trailing '/' removed (a relative path is taken from the
// process's working folder). Names become CP1252. Empty for an empty path.
std::string HostPathToSystemPath(std::string_view hostPath);

}  // namespace platform
