// The launcher's named locks: the probe of the main program's lock, the
// launcher's own lock per session, the session choice, and the lock of the local
// folder that spans all sessions of the machine.
//
//   "Local\Korvandi30_" + suffix          held by the main program; only probed here
//   "Local\KorvandiStarter30_" + suffix   held by the launcher for its run
//   "Global\KorvandiStarter_" + folder    held while the local folder is updated
//                                         (the host folder, see FolderLockName)
//
// The suffix is the session number from 2 on, empty for sessions 0 and 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/processes/mutex.h"

namespace starter {

std::string SessionSuffix(int32_t session);
std::string MainProgramMutexName(int32_t session);
std::string StarterMutexName(int32_t session);
// The lock of a local folder: named from the host folder it is (symbolic links
// resolved), so that two users whose drive letter stands for different folders
// never wait for each other and two ways to one folder always do; with every
// blank, point, backslash and colon made '_'. A path that cannot be mapped is
// named as it stands.
std::string FolderLockName(std::string_view localFolder);

enum class SessionChoice {
    kLocked,              // the launcher's lock of `session` is held
    kMainProgramRunning,  // given session: its main program runs (box shown)
    kStarterRunning,      // given session: another launcher of it runs
    kDeclined,            // the user declined a further session
    kLockFailed,          // a lock could not be made (box shown)
};

struct SessionLock {
    SessionChoice result = SessionChoice::kLockFailed;
    int32_t session = 0;
    platform::MutexHandle handle = nullptr;  // owned when result is kLocked
};

// Chooses the session and takes the launcher's own lock. A session given on the
// command line is kept; without one the first session whose main program and
// launcher are both free is taken (0, then 2, 3, ...), and from session 3 on the
// user is asked whether to start it. `bringToFront` runs when the given
// session's launcher runs already.
SessionLock ChooseSessionAndLock(int32_t session, bool sessionGiven,
                                 const std::function<void(int32_t session)>& bringToFront);

// The host path at which the launcher of a session listens for a request to come
// to the front (beside its lock file, in the user's own lock folder); empty when
// the lock folder cannot be used.
std::string FrontRequestPath(int32_t session);

// Takes the local folder's lock, trying once a second for as long as another
// launcher holds it; `waiting` runs for each second waited (it keeps the windows
// alive and may sleep: it is given the milliseconds to spend) and answers false
// when the user broke the wait off. False with a box shown when the lock cannot
// be made at all or the wait was broken off.
bool TakeFolderLock(std::string_view localFolder, platform::MutexHandle& handle,
                    const std::function<bool(uint32_t ms)>& waiting);

// The box after the user broke the wait for the folder off.
inline constexpr const char* kFolderWaitCancelledText =
    "Der Programmstart wurde abgebrochen.\n\nEin anderer Programmstart für diesen Ordner war noch nicht beendet.";

// Releases and closes an owned lock; the handle becomes null.
void ReleaseLock(platform::MutexHandle& handle);

}  // namespace starter
