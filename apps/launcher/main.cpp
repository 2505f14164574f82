// The launcher: the application object runs the start road inside InitInstance
// and the process ends with its result (0 only when the program to start was
// started).
#include <memory>

#include "base/output/exportbuffer.h"
#include "base/startup/startup.h"
#include "dialogs/aboutoutput.h"
#include "dialogs/serverwait.h"
#include "dialogs/wartendlg.h"
#include "serverclient/clientsocket.h"
#include "starter/apphooks.h"
#include "starter/boxscript.h"
#include "starter/startroad.h"
#include "ui/application.h"

int main(int argc, char** argv)
{
    const std::string commandLine = starter::OwnCommandLine(argc, argv);
    int qtArgc = 1;
    ui::Application app(qtArgc, argv);
    std::unique_ptr<starter::FileScriptedBoxes> boxes = starter::InstallScriptedBoxesFromSettings();

    CKVStarter starter;
    starter.frameworkStartUp = [] {
        // The services the framework base calls upward: the server client's pump,
        // the wait dialogs' redraw after a box, the collect buffer of the messages.
        serverclient::InstallServerClientChannelServices();
        InstallServerWaitDialog();
        dialogs::InstallWaitDialogHook();
        dialogs::RegisterWaitDialogTemplates();
        InstallExportCollectSink();
        dialogs::InstallOutputAboutHook();
        starter::InstallStarterAppHooks();
        InitFrameworkGlobals();
        AllocDBIBuffers();
        LoadLanguageTexts(3000, nullptr, nullptr);
        CheckProgramFolderWritable();
    };
    starter.InitInstance(commandLine);
    const int code = starter.ExitCode();
    ui::SetMessageBoxBackend(nullptr);
    return code;
}
