// A small program on the framework: it runs the start-up steps as the launcher
// does and ends. Started by the start-up tests from a copy in a folder of their
// own, so that its program folder is that folder.
//   kv_framework_start            the four steps; prints the program folder and
//                                 the temporary folder; ends normally with 0
//   kv_framework_start signal     the same, then SIGTERM while it pumps: the
//                                 signal ends it with 128 + 15
// The failure box (no window system here) goes to standard error.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/language/language.h"
#include "base/messages/readonly.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "platform/clock.h"
#include "platform/text/cp1252.h"
#include "ui/app/message_pump.h"

int main(int argc, char** argv)
{
    InitFrameworkGlobals();
    if (!AllocDBIBuffers())
        return 3;
    LoadLanguageTexts(3000, nullptr, nullptr);
    CheckProgramFolderWritable();

    CStr200 prog;
    GetProgramFolder(prog);
    CStr200 temp;
    GetTempFolder(temp);
    std::printf("program=%s\ntemp=%s\ntext81=%s\n", platform::Cp1252ToUtf8(prog.GetText()).c_str(),
                platform::Cp1252ToUtf8(temp.GetText()).c_str(), GetLanguageText(81));
    std::fflush(stdout);
    // The blocks were allocated and are used: the exit-time objects free them.
    DBI_MainBuffer.data[0] = 1;

    if (argc > 1 && std::strcmp(argv[1], "signal") == 0) {
        std::raise(SIGTERM);
        // The signal ends the process from a thread of its own; this thread pumps
        // meanwhile, as a program's user-interface thread does.
        for (int i = 0; i < 3000; ++i) {
            ui::PumpMessages();
            platform::Sleep(10);
        }
        return 4;  // not reached: the signal ends the process first
    }
    return 0;
}
