// The launch of the main program (or of the self-update program) at the end of
// the start road: the program's path, the command line and the start.
//
// The command line is the quoted program path, then either " /KVStarterKopieren"
// (self-update), or " /" and the session (from 1 on), the launcher's own command
// line after a blank, and one of " /KVCloud[=coded access data]", " /KVLokal"
// or " /KVStart". It holds at most kLaunchLineCapacity characters: a longer line
// is refused rather than started with a cut argument. A cloud start without
// coded access data is refused too (the main program would start without them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/strings/cstr.h"

namespace starter {

inline constexpr size_t kLaunchLineCapacity = 1000;

struct LaunchRequest {
    CStr200 localFolder;  // ends in '\'
    bool selfUpdate = false;
    bool bit32 = false;
    bool bit64 = false;
    bool cloud = false;
    bool localCopy = false;
    int32_t session = 0;
    std::string ownCommandLine;
    // Cloud road: the coded access data, none when coding failed.
    std::optional<std::string> cloudAccessData;
};

// The program to start: "KVClientUpdate.exe" for the self-update, else
// "Korvandi32.exe"/"Korvandi64.exe" by the build flags ("Korvandi.exe" when that
// file is missing), else "Korvandi.exe"; in the local folder.
std::string LaunchProgramPath(const LaunchRequest& request);

// The whole command line, or nothing when it would exceed the capacity or a
// cloud start (not the self-update) has no coded access data.
std::optional<std::string> BuildLaunchLine(const LaunchRequest& request, const std::string& programPath);

// Builds the line and starts it. Failures are shown in a box (a cloud start
// without coded access data, a line too long, a start that failed, with the
// manual-copy note for the self-update); false then.
bool LaunchProgram(const LaunchRequest& request);

}  // namespace starter
