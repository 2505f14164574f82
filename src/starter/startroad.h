// The launcher's application object: its InitInstance runs the whole start road,
// from the switches to the launch of the main program, and returns false so that
// no message loop follows.
//
// Order: start dialog, switches, session choice and instance lock, framework
// start-up, start log ("/Proto"), locating the installation, the local-folder
// lock, the build choice, the update road, the launch, the end. Every failure
// reports itself in a box and takes the bad end; the locks are always released.
//
// Namespaces of the launcher: the names that the start road gives (CKVStarter,
// StarterUpdate and its steps, CMyStartUpDlg, the start log's and the
// installation's functions) live in the global namespace under those names;
// everything of the launcher's own lives in namespace starter with English names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "starter/cloud.h"

class CKVStarter {
public:
    CKVStarter() = default;

    // The framework's start-up steps (installed by the program; none: skipped).
    std::function<void()> frameworkStartUp;
    // The remote-session test used for the build lookup (none: the platform's).
    std::function<bool()> isRemoteSession;
    // The folder of the running launcher ending in '\' (empty: found from the
    // program's own path).
    std::string programFolder;
    // What the cloud road calls (the server client, the web lookup, the dialog).
    starter::CloudCalls cloudCalls = starter::DefaultCloudCalls();

    // The start road; `commandLine` is the launcher's own command line (the text
    // after the program name). Always false.
    bool InitInstance(std::string_view commandLine);

    // 0 when the program that was to be started was started, else 1.
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_ = 1;
};

namespace starter {

// The command line after the program name, rebuilt from the arguments by the
// Windows quoting rules.
std::string OwnCommandLine(int argc, char** argv);

}  // namespace starter
