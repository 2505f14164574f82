/*
 * Keeps the installed wait display and fatal-end hook as pointers that fall back to do-nothing
 * defaults, so callers always have an object to call. The setters report the default as null,
 * which lets a scoped installer hand null back to restore it. EndProcess runs the hook's last
 * words and then exits with the error code. DisplayScope undoes on exit what a wait opened, and
 * CheckCancel turns a pressed Cancel into a yes/no question about ending the program.
 */
#include "serverclient/channel/channel_support.h"

#include <utility>

#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace serverclient {

namespace {

WaitDisplay g_noDisplay;
WaitDisplay* g_display = &g_noDisplay;

FatalEndHook g_noFatalEnd;
FatalEndHook* g_fatalEnd = &g_noFatalEnd;

}  // namespace

FatalEndHook* SetFatalEndHook(FatalEndHook* end)
{
    // Null is returned for the default so that passing the result back to this setter reinstalls
    // the default.
    FatalEndHook* previous = g_fatalEnd == &g_noFatalEnd ? nullptr : g_fatalEnd;
    g_fatalEnd = end ? end : &g_noFatalEnd;
    return previous;
}

WaitDisplay* SetWaitDisplay(WaitDisplay* display)
{
    WaitDisplay* previous = g_display == &g_noDisplay ? nullptr : g_display;
    g_display = display ? display : &g_noDisplay;
    return previous;
}

namespace channel_support {

// Divides the counter by ticks per millisecond; with a frequency of 10,000,000 that is 10,000
// ticks per millisecond.
int64_t NowMs() { return platform::QueryPerformanceCounter() / (platform::QueryPerformanceFrequency() / 1000); }

void CopyMessage(CStr1000* msg, const std::string& text)
{
    if (msg)
        msg->Assign(text.c_str());
}

CallCodeRec Rec(uint32_t code, uint64_t chain)
{
    return CallCodeRec::CallCodeRec_CodeOnly(chain ? DB_GiveCode2(code, chain) : DB_GiveCode(code));
}

bool Pump(uint8_t* dispatched) { return Server_PumpMessages(dispatched); }

void EndProcess()
{
    // A fatal end inside the last words ends without them.
    FatalEndHook* end = std::exchange(g_fatalEnd, &g_noFatalEnd);
    end->LastWords();
    g_fatalEnd = end;
    platform::ExitProcess(base::kErrorExitCode);
}

// Both codes mean no data yet rather than a failure.
bool NothingThere(uint32_t error) { return error == platform::kWsaEwouldblock || error == platform::kErrIoIncomplete; }

WaitDisplay& Display() { return *g_display; }

DisplayScope::~DisplayScope()
{
    if (open)
        g_display->Close();
    if (cursor)
        EndWaitCursor();
}

void DisplayScope::Cursor()
{
    // The cursor begins once per scope and not while another wait cursor is busy, so the
    // destructor ends only a cursor this scope began.
    if (!cursor && !Messages().waitCursorBusy) {
        BeginWaitCursor();
        cursor = true;
    }
}

void CheckCancel(DisplayScope& scope)
{
    if (!scope.open || !g_display->CancelPressed())
        return;
    // The dialog is closed here because EndProcess does not return, so the scope's destructor
    // never runs; on "no" Cancel is reset and the wait goes on.
    if (AskYesNo("Wollen Sie das Programm abbrechen")) {
        g_display->Close();
        scope.open = false;
        EndProcess();
    }
    g_display->ResetCancel();
}

}  // namespace channel_support

}  // namespace serverclient
