// The launcher: the application object runs the start road inside InitInstance
// and the process ends with its result (0 only when the program to start was
// started).
//
// At the process's edge the host's forms are turned into the system's: the
// arguments arrive in UTF-8 and become CP1252 before the command line is built
// (the started program gets them back in UTF-8, platform/processes/process.h). A signal
// (SIGINT, SIGTERM, SIGHUP) is no system fault: it ends the launcher at once,
// whatever box is open, with 128 + its number, after the temporary files of the
// run are removed and the start log got its line (starter::EndOnSignal).
// A run that closed all its files ends without exit-time destructors.
#include <memory>
#include <string>
#include <vector>

#include "base/startup/startup.h"
#include "platform/clock.h"
#include "platform/files/file.h"
#include "platform/files/folderreadahead.h"
#include "platform/processes/console.h"
#include "platform/text/cp1252.h"
#include "starter/boxes/boxpaths.h"
#include "starter/boxes/boxscript.h"
#include "starter/dialogs/startdlg_logo.h"
#include "starter/files/languageload.h"
#include "starter/framework/frameworkstart.h"
#include "starter/roads/startroad.h"
#include "ui/app/application.h"

int main(int argc, char** argv)
{
    platform::EndProcessOnConsoleEvents(starter::EndOnSignal);

    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(platform::Utf8ToCp1252(argv[i]));
    std::vector<char*> systemArgv;
    for (std::string& a : arguments)
        systemArgv.push_back(a.data());
    systemArgv.push_back(nullptr);
    const std::string commandLine = starter::OwnCommandLine(argc, systemArgv.data());
    // The own folder is read while the window system starts.
    const std::unique_ptr<platform::FolderReadAhead> programFolderAhead = starter::ReadProgramFolderAhead();

    // The window system knows the launcher as "korvandi-starter" (its class and
    // application id), not by the file name with ".exe".
    int qtArgc = 1;
    char qtName[] = "korvandi-starter";
    char* qtArgv[] = {qtName, nullptr};
    ui::Application app(qtArgc, qtArgv);
    ui::SetApplicationName(qtName);
    starter::SetStarterApplicationIcon();
    std::unique_ptr<starter::FileScriptedBoxes> boxes = starter::InstallScriptedBoxesFromSettings();
    starter::HostPathBoxes shownPaths(ui::ActiveMessageBoxBackend());
    ui::SetMessageBoxBackend(&shownPaths);

    // The texts by number come from the language table in the launcher's own
    // folder, read from a private copy; without a usable one the German texts
    // built into the program stand in (starter/files/languageload.h).
    static starter::StarterLanguageLoader languageLoader({}, base::BuiltInGermanTexts());
    base::SetLanguageTextLoader(&languageLoader);

    CKVStarter starter;
    starter.frameworkStartUp = starter::FrameworkStartUp;
    starter.programFolderAhead = programFolderAhead.get();
    starter.InitInstance(commandLine);
    const int code = starter.ExitCode();
    ui::SetMessageBoxBackend(nullptr);
    // The run has closed every file it wrote (the start log, the copies, the
    // locks). The process then ends at once, after the exit removals, rather than
    // taking the toolkit, the dialogs' objects and the heap down piece by piece:
    // the system frees all of it with the process. With a file still open the
    // usual end runs, so that whoever holds it closes it.
    if (platform::OpenFileCount() == 0)
        platform::ExitProcess(static_cast<uint32_t>(code));
    return code;
}
