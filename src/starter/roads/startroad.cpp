#include "starter/roads/startroad.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/callcode/callcode.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "base/startup/startup.h"
#include "base/strings/cstr.h"
#include "platform/clock.h"
#include "platform/files/file.h"
#include "platform/files/folderreadahead.h"
#include "platform/processes/cmdline.h"
#include "platform/text/cp1252.h"
#include "serverclient/channel/clientsocket.h"
#include "starter/callcodes/callcodes_starter.h"
#include "starter/dialogs/startdlg.h"
#include "starter/files/installation.h"
#include "starter/files/locks.h"
#include "starter/files/starterpaths.h"
#include "starter/files/startlog.h"
#include "starter/files/switches.h"
#include "starter/roads/cloud.h"
#include "starter/roads/launch.h"
#include "ui/app/message_pump.h"
#include "ui/app/raise_signal.h"

using namespace starter;

namespace {

// What a signal's end must tidy: the local folder while its lock is held, and
// the start log while it is open. Read on the ending thread.
struct SignalEndState {
    std::mutex mutex;
    std::string heldFolder;
    std::string logPath;
};

SignalEndState& SignalEnd()
{
    static SignalEndState state;
    return state;
}

void SetHeldFolder(const char* folder)
{
    std::lock_guard lock(SignalEnd().mutex);
    SignalEnd().heldFolder = folder ? folder : "";
}

void SetSignalLog(const char* path)
{
    std::lock_guard lock(SignalEnd().mutex);
    SignalEnd().logPath = path ? path : "";
}

// Keeps the windows alive for the given time: pumps, then sleeps in short steps.
// False as soon as `stop` answers true.
bool PumpFor(uint32_t ms, const std::function<bool()>& stop)
{
    constexpr uint32_t kStep = 100;
    for (uint32_t spent = 0; spent < ms; spent += kStep) {
        ui::PumpMessages(nullptr);
        if (stop())
            return false;
        platform::Sleep(kStep);
    }
    ui::PumpMessages(nullptr);
    return !stop();
}

void ShowCopiedList(const StarterUpdate& state)
{
    CStr1000 text("DEBUG: Kopierte Dateien:\n\n");
    for (int32_t i = 0; i < state.Count(); ++i) {
        const CopyListEntry& e = state.Entry(i);
        if (!e.subfolder.IsEmpty()) {
            text.AppendStr(e.subfolder);
            text.AppendChar('\\');
        }
        text.AppendStr(e.name);
        text.AppendChar('\n');
    }
    ShowInfoBox(text.GetText(), Rec(starter::kCC_StarterCopiedList), 0, 0);
}

}  // namespace

bool starter::WaitForFolderLock(CMyStartUpDlg* dlg, std::string_view localFolder, platform::MutexHandle& handle)
{
    // Cancel breaks the wait off and ends the launcher.
    dlg->SetCancelEndsWait(true);
    const bool taken = starter::TakeFolderLock(localFolder, handle, [dlg](uint32_t ms) {
        dlg->SetItem(kItemAction, "Warten auf einen anderen Programmstart für diesen Ordner...");
        return PumpFor(ms, [dlg] { return dlg->WaitCancelled(); });
    });
    dlg->SetCancelEndsWait(false);
    return taken;
}

void starter::CheckProgramFolderWritableNamed()
{
    if (base::ProgramFolderWriteTest())
        return;
    CStr200 folder;
    GetProgramFolder(folder);
    CStr1000 text(base::kProgramFolderNotWritableText);
    text.Append("\n\nProgrammordner: '");
    text.AppendStr(folder);
    text.Append("'");
    ShowErrorBox(text.GetText(), CallCodeRec(), 0, 0);
    platform::ExitNormal(base::kErrorExitCode);
}

namespace {

// The last words of a run that ends before its end (a signal, a fatal end of
// the server client): the temporary files of a copy or download in the held
// local folder removed, the line `text` in an open start log.
void TidyAnEndBeforeTheEnd(const std::string& text)
{
    SignalEndState& state = SignalEnd();
    std::lock_guard lock(state.mutex);
    if (!state.heldFolder.empty())
        RemoveOwnLeftovers(state.heldFolder.c_str());
    if (!state.logPath.empty()) {
        // A handle of its own: the start road may be between two lines.
        platform::FileHandle f =
            platform::CreateFile(state.logPath, platform::kFileWrite, platform::kShareRead | platform::kShareWrite,
                                 platform::kOpenAlways, platform::kAttrNormal);
        if (f != platform::kInvalidFileHandle) {
            CStr1000 line;
            FormatStartLogLine(line, text.c_str());
            std::string bytes(line.GetText(), static_cast<size_t>(line.Length()));
            bytes += "\r\n";
            uint32_t written = 0;
            if (platform::SetFilePointer(f, 0, platform::kFileEnd))
                platform::WriteFile(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
            platform::CloseFile(f);
        }
    }
}

// A fatal end of the server client (its box said that Korvandi must be
// closed) ends the run as a signal does, with the start log's line of a bad
// end; the process then ends with the error code.
class StarterFatalEnd : public serverclient::FatalEndHook {
public:
    void LastWords() override { TidyAnEndBeforeTheEnd("ENDE-Schlecht"); }
};

}  // namespace

void starter::EndOnSignal(int sig) { TidyAnEndBeforeTheEnd("ENDE-Signal " + std::to_string(sig)); }

std::unique_ptr<platform::FolderReadAhead> starter::ReadProgramFolderAhead()
{
    CStr200 folder;
    if (!starter::StarterProgramFolder(folder))
        return nullptr;
    // Only a server folder's files are compared with the local ones.
    auto serverFolder = [](const std::vector<platform::FolderReadAhead::Entry>& names) {
        bool netzIni = false;
        bool serverExe = false;
        for (const platform::FolderReadAhead::Entry& e : names) {
            if (e.isFolder)
                continue;
            netzIni = netzIni || platform::Cp1252EqualNoCase(e.name, "Netz.Ini");
            serverExe = serverExe || platform::Cp1252EqualNoCase(e.name, "KorvandiServer.exe");
        }
        return netzIni && serverExe;
    };
    return std::make_unique<platform::FolderReadAhead>(folder.GetText(), serverFolder);
}

std::string starter::OwnCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += platform::QuoteCommandLineArg(argv[i]);
    }
    return line;
}

bool CKVStarter::InitInstance(std::string_view commandLine)
{
    exitCode_ = 1;
    try {
        // 1. Sockets need no start-up on this host.
        // 2. The start dialog stays up until the end of the run.
        auto dialog = std::make_unique<CMyStartUpDlg>();

        // 3. Switches.
        const StarterSwitches sw = ScanSwitches(commandLine);

        // 4. Instance locks and session choice.
        CMyStartUpDlg* dlg = dialog.get();
        // The running launcher of a given session is asked to bring its start
        // dialog to the front; it listens beside its lock (see below).
        starter::SessionLock session =
            starter::ChooseSessionAndLock(sw.sessionNumber, sw.sessionNumber != 0, [](int32_t running) {
                const std::string path = starter::FrontRequestPath(running);
                if (!path.empty())
                    ui::RequestRaise(path, 2000);
            });
        if (session.result != starter::SessionChoice::kLocked) {
            dlg->DestroyWindow();
            return false;
        }
        platform::MutexHandle ownLock = session.handle;
        ui::RaiseListener frontRequests;
        frontRequests.Listen(starter::FrontRequestPath(session.session), [dlg] {
            if (!dlg->IsWindow())
                return;
            if (dlg->IsIconic())
                dlg->ShowWindow(ui::SW_RESTORE);
            dlg->BringToTop();
        });

        // 5. Framework start-up.
        if (frameworkStartUp)
            frameworkStartUp();

        // 6. Start log.
        CStr200 ownFolder;
        if (!programFolder.empty())
            ownFolder.Assign(programFolder.c_str());
        else if (!starter::StarterProgramFolder(ownFolder))
            ShowInfoBox("Der Programmordner von KorvandiStarter konnte nicht bestimmt werden.",
                        Rec(starter::kCC_StarterNoProgramFolder), 0, 0);
        if (sw.proto && !ownFolder.IsEmpty()) {
            StartProtokollOeffnen(ownFolder.GetText());
            StartProtokollZeile("START KV-Starter 3.0-004");
            SetSignalLog(StartLogPath());
        }

        platform::MutexHandle folderLock = nullptr;
        StarterFatalEnd fatalEnd;
        serverclient::ScopedFatalEndHook fatalEndOfRun(&fatalEnd);
        auto state = std::make_unique<StarterUpdate>(dlg);
        state->programFolder.Copy(ownFolder);
        if (isRemoteSession)
            state->isRemoteSession = isRemoteSession;
        state->programFolderAhead = programFolderAhead;

        bool good = !ownFolder.IsEmpty();
        // 7. The installation.
        if (good)
            good = state->InstallationSuchen();
        // 8. The local-folder lock; the dialog stays painted while it waits.
        if (good) {
            good = starter::WaitForFolderLock(dlg, state->localFolder.GetText(), folderLock);
            if (good)
                SetHeldFolder(state->localFolder.GetText());
        }
        // 9. The build choice.
        const bool bit32 = sw.bit32 || state->bits32;
        const bool bit64 = sw.bit64 || state->bits64;
        // 10. The update road.
        if (good) {
            if (state->cloud) {
                good = state->AnmeldedatenPruefen(cloudCalls);
            } else {
                good = state->InstallationPruefen();
                if (good && sw.handb)
                    ShowCopiedList(*state);
            }
        }
        // 11. The launch.
        if (good) {
            LaunchRequest request;
            request.localFolder.Copy(state->localFolder);
            request.selfUpdate = state->selfUpdate != 0;
            request.bit32 = bit32;
            request.bit64 = bit64;
            request.cloud = state->cloud != 0;
            request.localCopy = state->localCopy != 0;
            request.session = session.session;
            request.ownCommandLine = std::string(commandLine);
            if (request.cloud && !request.selfUpdate)
                request.cloudAccessData = starter::CloudStartArgument();
            good = LaunchProgram(request);
        }

        // 12. The end.
        state.reset();
        SetHeldFolder(nullptr);
        starter::ReleaseLock(folderLock);
        starter::ReleaseLock(ownLock);
        dlg->DestroyWindow();
        if (sw.proto) {
            SetSignalLog(nullptr);
            StartProtokollZeile(good ? "ENDE-Gut" : "ENDE-Schlecht");
            StartProtokollSchliessen();
        }
        dialog.reset();
        exitCode_ = good ? 0 : 1;
    } catch (...) {
        FatalSystemErrorExit();
    }
    return false;
}
