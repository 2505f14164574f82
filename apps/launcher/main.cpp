// The launcher: the application object runs the start road inside InitInstance
// and the process ends with its result (0 only when the program to start was
// started).
//
// At the process's edge the host's forms are turned into the system's: the
// arguments arrive in UTF-8 and become CP1252 before the command line is built
// (the started program gets them back in UTF-8, platform/process.h). Signals
// (SIGINT, SIGTERM, SIGHUP) are the console's events: from the framework's
// start-up on they take its fatal road from whatever event loop runs, and, as on
// Windows, the process ends a few seconds after the first of them at the latest.
#include <memory>
#include <string>
#include <vector>

#include "base/startup/startup.h"
#include "platform/console.h"
#include "platform/cp1252.h"
#include "starter/boxpaths.h"
#include "starter/boxscript.h"
#include "starter/frameworkstart.h"
#include "starter/startdlg_logo.h"
#include "starter/startroad.h"
#include "tables/language/languagetable.h"
#include "ui/application.h"

int main(int argc, char** argv)
{
    platform::EndProcessAfterConsoleEvents(platform::kConsoleEndDelayMs);

    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(platform::Utf8ToCp1252(argv[i]));
    std::vector<char*> systemArgv;
    for (std::string& a : arguments)
        systemArgv.push_back(a.data());
    systemArgv.push_back(nullptr);
    const std::string commandLine = starter::OwnCommandLine(argc, systemArgv.data());

    int qtArgc = 1;
    ui::Application app(qtArgc, argv);
    starter::SetStarterApplicationIcon();
    std::unique_ptr<starter::FileScriptedBoxes> boxes = starter::InstallScriptedBoxesFromSettings();
    starter::HostPathBoxes shownPaths(ui::ActiveMessageBoxBackend());
    ui::SetMessageBoxBackend(&shownPaths);

    // The texts by number come from the language table in the launcher's own
    // folder, read from a private copy; a folder without one (no installation)
    // leaves them unloaded.
    static tables::LanguageTableLoader languageLoader({}, tables::LanguageTableUse::kPrivateCopy);
    base::SetLanguageTextLoader(&languageLoader);

    CKVStarter starter;
    starter.frameworkStartUp = starter::FrameworkStartUp;
    starter.InitInstance(commandLine);
    const int code = starter.ExitCode();
    ui::SetMessageBoxBackend(nullptr);
    return code;
}
