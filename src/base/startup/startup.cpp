#include "base/startup/startup.h"

#include "base/callcode/guards.h"
#include "base/callcode/version.h"
#include "base/folders/folders.h"
#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "base/services/apphooks_base.h"
#include "base/startup/callcodes_startup.h"
#include "base/startup/globals.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/path.h"
#include "platform/processes/console.h"
#include "platform/processes/sysinfo.h"
#include "ui/app/console_events.h"
#include "ui/app/message_pump.h"

namespace {

// Longest module path and temporary path the steps take (longer ones count as
// not fetched, as a cut path would name another folder).
constexpr size_t kMaxStartPath = 200;

// --- Console events -----------------------------------------------------------

// The message pump with the console events in front: every pass hands waiting
// events on before it pumps the windows.
class ConsoleEventPump : public ui::MessagePump {
public:
    explicit ConsoleEventPump(ui::MessagePump* inner) : inner_(inner) {}
    bool Pump(uint8_t* dispatched) override
    {
        base::DispatchConsoleEvents();
        return inner_->Pump(dispatched);
    }

private:
    ui::MessagePump* inner_;
};

// Set while a console event is on its fatal road: events that come meanwhile (a
// second Ctrl-C while the fatal box is open) are taken and dropped, so that the
// box is not shown again on top of itself. The process ends at the end of the
// road; only a test's exit hook comes back from it.
bool g_onFatalRoad = false;

void OnConsoleEventsNoted() { base::DispatchConsoleEvents(); }

void RegisterConsoleHandler()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // A console signal (Ctrl-C, a closed terminal, kill) ends every program on
    // the framework at once and quietly with 128 + its number, whatever box is
    // open: no box asks about it and nothing waits for an answer. A program that
    // has last words to say (the launcher) arranged its end before; that one holds.
    platform::EndProcessOnConsoleEvents(nullptr);
    // Every event loop (a box's own included) hands the events on at once.
    ui::SetConsoleEventHandler(&OnConsoleEventsNoted);
    // Never destroyed: the pump may be called up to the very end.
    static ConsoleEventPump* pump = nullptr;
    ui::MessagePump* before = ui::SetMessagePump(nullptr);
    pump = new ConsoleEventPump(before ? before : new ui::QtMessagePump());
    ui::SetMessagePump(pump);
}

// --- Folders --------------------------------------------------------------------

// "Init-3": the program folder from the module path.
void SetProgramFolder(const std::string& modulePath)
{
    std::string path = modulePath;
    uint8_t drive = 0;
    if (path.size() >= 2 && path[1] == ':') {
        drive = static_cast<uint8_t>(path[0]);
        path.erase(0, 2);
    }
    const size_t slash = path.find_last_of("\\/");
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    for (char p : base::kFolderPlaceholders)
        base::SetFolderEntry(p, drive, path.c_str());
}

// "Init-5": the temporary folder. A path without a drive letter gets none: the
// program's letter would put it on another drive.
void SetTempFolder(const std::string& tempPath)
{
    std::string path = tempPath;
    uint8_t drive = 0;
    const size_t colon = path.find(':');
    if (colon != std::string::npos) {
        if (colon > 0)
            drive = static_cast<uint8_t>(path[colon - 1]);
        path.erase(0, colon + 1);
    }
    base::SetFolderEntry(base::kFolderTemp, drive, path.c_str());
}

// --- Language loader ------------------------------------------------------------

base::LanguageTextLoader* g_loader = nullptr;

}  // namespace

void InitFrameworkGlobals()
{
    ShowDebugStep("Init-1");
    base::ProcessErrorMode = base::kSemFailCriticalErrors;
    RegisterConsoleHandler();

    ShowDebugStep("Init-2");
    base::SetReadOnlyMode(false);
    base::ResetFolderTable();

    ShowDebugStep("Init-3");
    if (std::optional<std::string> module = platform::GetModuleFileName()) {
        const std::string path = platform::HostPathToSystemPath(*module);
        if (!path.empty() && path.size() <= kMaxStartPath)
            SetProgramFolder(path);
    }

    ShowDebugStep("Init-4");
    const std::string temp = platform::HostPathToSystemPath(platform::GetTempPath());

    ShowDebugStep("Init-5");
    if (!temp.empty() && temp.size() <= kMaxStartPath)
        SetTempFolder(temp);

    ShowDebugStep("Init-6");

    ShowDebugStep("Init-7");
    base::AltLayoutEnabled = App_AltLayoutEnabled() ? 1 : 0;
    base::SetMessageBoxCaption(base::FrameworkVersionText());
    base::MaskDialogCallback = nullptr;
    base::MaskDialogText = nullptr;
    base::DateFunctionsTable = nullptr;
    base::EnterFrameworkLock();
    base::LeaveFrameworkLock();
}

bool AllocDBIBuffers()
{
    CMemManager& mm = base::TheMemManager();
    bool ok = true;
    if (!DBI_MainBuffer.HasBlock() && !DBI_MainBuffer.IsFlushed())
        ok &= mm.AllocZeroedWithCode(&DBI_MainBuffer, base::kMainBufferSize, 0, DB_GiveCode(base::kCC_AllocMainBuffer),
                                     0, 0, "DBI_MainBuffer", nullptr);
    if (!DBI_GlobalBlock.HasBlock() && !DBI_GlobalBlock.IsFlushed())
        ok &= mm.AllocZeroedWithCode(&DBI_GlobalBlock, base::kGlobalBlockSize, 0,
                                     DB_GiveCode(base::kCC_AllocGlobalBlock), 0, 0, "DBI_GlobalBlock", nullptr);
    if (!DBI_StringBuffer.HasBlock() && !DBI_StringBuffer.IsFlushed())
        ok &= mm.AllocZeroedWithCode(&DBI_StringBuffer, DBI_StringBufferCapacity, 0,
                                     DB_GiveCode(base::kCC_AllocStringBuffer), 0, 0, "DBI_StringBuffer", nullptr);
    return ok;
}

base::LanguageTextLoader* base::SetLanguageTextLoader(base::LanguageTextLoader* loader)
{
    base::LanguageTextLoader* before = g_loader;
    g_loader = loader;
    return before;
}

void LoadLanguageTexts(int32_t extraCount, const char* configFile, const char* section)
{
    if (!g_loader)
        return;  // the pool stays empty: every number answers its "ERROR(" text
    if (!g_loader->Load(extraCount, configFile, section))
        platform::ExitNormal(base::kErrorExitCode);
}

bool base::ProgramFolderWriteTest()
{
    CStr200 path;
    GetProgramFolder(path);
    path.Append("Test.Tmp");
    const std::string name(path.GetText(), static_cast<size_t>(path.Length()));

    // Only a new file is created: creating a new file never follows a symbolic
    // link. A file left behind is removed first unless another process holds it
    // or it is read-only; a link or a folder of that name is left alone. The name
    // is created as written: the program folder (thousands of names) is not read
    // for a name differing only in case, which no run of ours leaves behind.
    platform::FileHandle h =
        platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                             platform::kCreateNew, platform::kAttrNormal | platform::kFlagNameAsWritten);
    if (h == platform::kInvalidFileHandle) {
        if (platform::GetLastError() != platform::kErrFileExists)
            return false;
        // Opening (never emptying) tells whether another process holds it; a link
        // is not followed and a folder cannot be opened, so both end here.
        platform::FileHandle old =
            platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                 platform::kOpenExisting, platform::kAttrNormal | platform::kFlagOwnerOnly);
        if (old == platform::kInvalidFileHandle)
            return false;
        const bool removed = platform::DeleteFile(name);
        platform::CloseFile(old);
        if (!removed)
            return false;
        h = platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                 platform::kCreateNew, platform::kAttrNormal | platform::kFlagNameAsWritten);
        if (h == platform::kInvalidFileHandle)
            return false;
    }
    static constexpr unsigned char kBytes[2] = {0x58, 0x00};
    uint32_t written = 0;
    const bool ok = platform::WriteFile(h, kBytes, sizeof kBytes, &written) && written == sizeof kBytes;
    platform::CloseFile(h);
    platform::DeleteFile(name);
    return ok;
}

void CheckProgramFolderWritable()
{
    ShowDebugStep("Init-8");
    const bool ok = base::ProgramFolderWriteTest();
    ShowDebugStep("Init-9");
    ShowDebugStep("Init-10");
    if (ok)
        return;
    ShowErrorBox(base::kProgramFolderNotWritableText, CallCodeRec(), 0, 0);
    platform::ExitNormal(base::kErrorExitCode);
}

int ConsoleCtrlHandler(uint32_t event)
{
    if (event == platform::kCtrlLogoffEvent)
        return 1;
    FatalSystemErrorExit();
}

int base::DispatchConsoleEvents()
{
    uint32_t events = platform::TakeConsoleEvents();
    if (g_onFatalRoad)
        return 0;
    struct Road {
        Road() { g_onFatalRoad = true; }
        ~Road() { g_onFatalRoad = false; }
    } road;
    int handed = 0;
    for (uint32_t e = 0; events; ++e, events >>= 1) {
        if (events & 1) {
            ++handed;
            ConsoleCtrlHandler(e);
        }
    }
    return handed;
}

bool base::ConsoleEventPending() { return platform::ConsoleEventsPending(); }

void ReplaceBlanksInStationName()
{
    for (int i = 0; i < StationSectionName.Length(); ++i)
        if (StationSectionName.GetAt(i) == ' ')
            StationSectionName.SetAt(i, '_');
}
