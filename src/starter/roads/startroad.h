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
#include <memory>
#include <string>
#include <string_view>

#include "platform/processes/mutex.h"
#include "starter/roads/cloud.h"

class CMyStartUpDlg;

namespace platform {
class FolderReadAhead;
}  // namespace platform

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
    // The program folder as read since the process started (null: none; see
    // starter::ReadProgramFolderAhead).
    platform::FolderReadAhead* programFolderAhead = nullptr;

    // The start road; `commandLine` is the launcher's own command line (the text
    // after the program name). Always false.
    bool InitInstance(std::string_view commandLine);

    // 0 when the program that was to be started was started, else 1.
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_ = 1;
};

namespace starter {

// Starts reading the launcher's own folder on a thread of its own: its names,
// and when it is a server folder (it holds "Netz.Ini" and "KorvandiServer.exe")
// the stat of each, which the update check then takes instead of reading the
// folder again. Null when the folder is not known. To be made before the window
// system starts, so that the reading runs beside it.
std::unique_ptr<platform::FolderReadAhead> ReadProgramFolderAhead();

// The command line after the program name, rebuilt from the arguments by the
// Windows quoting rules.
std::string OwnCommandLine(int argc, char** argv);

// Takes the local folder's lock; while another start holds it the dialog says
// so and stays alive, and its Cancel (Escape, the close box) breaks the wait off
// with a box. False when the lock was not taken (a box said why).
bool WaitForFolderLock(CMyStartUpDlg* dlg, std::string_view localFolder, platform::MutexHandle& handle);

// The framework's check that the program folder can be written ("Test.Tmp"),
// with the folder named in its box; the process ends with the error code when
// it fails.
void CheckProgramFolderWritableNamed();

// The launcher's last words when a signal ends it (the program passes it to
// platform::EndProcessOnConsoleEvents; it runs on the ending thread): the
// temporary files of a copy or download in the local folder it holds locked are
// removed, and an open start log gets the line "ENDE-Signal <n>". No box.
void EndOnSignal(int sig);

}  // namespace starter
