/*
 * Names and takes the launcher's named mutexes. Every attempt goes through CreateOwned, which
 * creates the mutex owned and sorts the outcome into held, already there or failed, closing a
 * mutex that was already there. ChooseSessionAndLock walks the sessions. For each one it probes
 * the main program's lock by taking and dropping it, then takes the launcher's own lock.
 * TakeFolderLock retries its lock each second. A handle handed back held stays the caller's until
 * ReleaseLock.
 */
#include "starter/files/locks.h"

#include <optional>

#include "base/callcode/callcode.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/path.h"
#include "starter/callcodes/callcodes_starter.h"

namespace starter {

namespace {

// When a create returns a handle but leaves this error, the mutex existed before, so it is treated
// as held by another.
constexpr uint32_t kAlreadyExists = 183;

void ShowLockFailed(const std::string& name, uint32_t error)
{
    CStr1000 text("Die Programmsperre '%1' konnte nicht angelegt werden. Der Start wird abgebrochen.\n\nGrund: ");
    text.SubstArgs(name.c_str());
    AppendOSErrorDescription(text, error);
    ShowInfoBox(text.GetText(), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(starter::kCC_StarterLockFailed)), 0, 0);
}

enum class Created { kOwned, kExisted, kFailed };

// Creates the mutex owned; reports whether it existed (handle closed) or failed.
Created CreateOwned(const std::string& name, platform::MutexHandle& handle, uint32_t& error)
{
    handle = platform::CreateMutex(true, name);
    // Read right after the create so the kAlreadyExists test sees the create's own result; it is
    // also passed back for the failure box.
    error = platform::GetLastError();
    if (!handle)
        return Created::kFailed;
    if (error == kAlreadyExists) {
        platform::CloseMutex(handle);
        handle = nullptr;
        return Created::kExisted;
    }
    return Created::kOwned;
}

// Session 1 shares the empty suffix of session 0, so the search skips it: 0 goes to 2, then 2 to
// 3.
int32_t NextSession(int32_t session) { return session == 0 ? 2 : session + 1; }

}  // namespace

// Sessions below 2 get no suffix, so MainProgramMutexName(0) is "Local\Korvandi30_" with its
// trailing underscore, and MainProgramMutexName(3) is "Local\Korvandi30_3".
std::string SessionSuffix(int32_t session) { return session >= 2 ? std::to_string(session) : std::string(); }

std::string MainProgramMutexName(int32_t session) { return "Local\\Korvandi30_" + SessionSuffix(session); }

std::string StarterMutexName(int32_t session) { return "Local\\KorvandiStarter30_" + SessionSuffix(session); }

std::string FolderLockName(std::string_view localFolder)
{
    // The mapped host folder is used when there is one, else the text as given. For example, an
    // unmapped "C:\Daten\KV" gives "Global\KorvandiStarter_C__Daten_KV".
    const std::optional<std::string> host = platform::CanonicalHostPath(localFolder);
    const std::string folder = host ? *host : std::string(localFolder);
    std::string name = "Global\\KorvandiStarter_";
    for (char c : folder)
        name.push_back(c == ' ' || c == '.' || c == '\\' || c == ':' ? '_' : c);
    return name;
}

SessionLock ChooseSessionAndLock(int32_t session, bool sessionGiven,
                                 const std::function<void(int32_t session)>& bringToFront)
{
    SessionLock out;
    // Each pass tests one session. Without a given session, a busy lock moves to the next number
    // and starts over, so the loop ends only with a held lock, a box or a refusal.
    for (;;) {
        // The main program of the session: probed by creating its lock.
        platform::MutexHandle probe = nullptr;
        uint32_t error = 0;
        const std::string mainName = MainProgramMutexName(session);
        switch (CreateOwned(mainName, probe, error)) {
            case Created::kFailed:
                ShowLockFailed(mainName, error);
                out.result = SessionChoice::kLockFailed;
                out.session = session;
                return out;
            case Created::kExisted:
                if (sessionGiven) {
                    ShowInfoBox(
                        "Das Programm 'Korvandi' ist noch aktiv. Bitte beenden Sie dieses, bevor Sie "
                        "'KorvandiStarter' aufrufen.",
                        CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(starter::kCC_StarterMainRunning)), 0, 0);
                    out.result = SessionChoice::kMainProgramRunning;
                    out.session = session;
                    return out;
                }
                session = NextSession(session);
                continue;
            case Created::kOwned:
                // The probe only had to succeed; it is let go at once so the main program can
                // still take it.
                platform::ReleaseMutex(probe);
                platform::CloseMutex(probe);
                break;
        }

        // The launcher's own lock of the session.
        const std::string ownName = StarterMutexName(session);
        platform::MutexHandle own = nullptr;
        switch (CreateOwned(ownName, own, error)) {
            case Created::kFailed:
                ShowLockFailed(ownName, error);
                out.result = SessionChoice::kLockFailed;
                out.session = session;
                return out;
            case Created::kExisted:
                // When another launcher of a given session runs, it is asked to come forward
                // instead of a second run being started; bringToFront may be empty.
                if (sessionGiven) {
                    if (bringToFront)
                        bringToFront(session);
                    out.result = SessionChoice::kStarterRunning;
                    out.session = session;
                    return out;
                }
                session = NextSession(session);
                continue;
            case Created::kOwned:
                break;
        }

        out.session = session;
        // Sessions 0 and 2 start silently; a search that ended at 3 or later asks first. On No,
        // the lock just taken is dropped and out.handle stays null.
        if (!sessionGiven && session >= 3) {
            CStr200 question("%1. Session starten");
            question.SubstArgs(std::to_string(session).c_str());
            if (!AskYesNo(question.GetText())) {
                ReleaseLock(own);
                out.result = SessionChoice::kDeclined;
                return out;
            }
        }
        // This is the only path on which a held handle leaves the function.
        out.handle = own;
        out.result = SessionChoice::kLocked;
        return out;
    }
}

bool TakeFolderLock(std::string_view localFolder, platform::MutexHandle& handle,
                    const std::function<bool(uint32_t ms)>& waiting)
{
    const std::string name = FolderLockName(localFolder);
    for (;;) {
        uint32_t error = 0;
        switch (CreateOwned(name, handle, error)) {
            case Created::kOwned:
                return true;
            case Created::kFailed:
                ShowLockFailed(name, error);
                handle = nullptr;
                return false;
            case Created::kExisted:
                // Without a callback the wait is a plain one-second sleep, and the loop runs until
                // the holder lets go. A callback answering false ends it with the cancel box.
                if (!waiting) {
                    platform::Sleep(1000);
                } else if (!waiting(1000)) {
                    ShowInfoBox(kFolderWaitCancelledText,
                                CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(starter::kCC_StarterFolderWaitCancelled)),
                                0, 0);
                    return false;
                }
                break;
        }
    }
}

void ReleaseLock(platform::MutexHandle& handle)
{
    // A null handle is skipped, so a second call does nothing.
    if (!handle)
        return;
    platform::ReleaseMutex(handle);
    platform::CloseMutex(handle);
    handle = nullptr;
}

std::string FrontRequestPath(int32_t session)
{
    const std::optional<std::string> lockFile = platform::MutexLockPath(StarterMutexName(session));
    // The request path is the starter lock's file with ".front" added; without a lock path it is
    // empty.
    return lockFile ? *lockFile + ".front" : std::string();
}

}  // namespace starter
