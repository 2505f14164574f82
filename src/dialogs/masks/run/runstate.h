// The process-wide state of running masks that the commands, call procedures
// and sub-pages share: the close request that procedures and hooks leave
// behind, the current field of a field command, the locked-field byte, the
// pending-work counter, the application's command callbacks and the user
// number of the server log line. One context, reset as a whole by tests.
//
// User-interface thread only, except the pending-work counter, which is read and
// changed under the framework lock (base/callcode/guards.h).
#pragma once

#include <cstdint>

namespace dialogs {

// The ids of the procedure buttons.
inline bool IsProcButton(int id) { return id >= 40140 && id <= 40440; }

// Close requests (RunState::closeRequest).
inline constexpr uint8_t kCloseNone = 0;
inline constexpr uint8_t kCloseCancelDialog = 1;
inline constexpr uint8_t kCloseCancelMask = 2;
inline constexpr uint8_t kCloseOkDialog = 3;
inline constexpr uint8_t kCloseOkMask = 4;

struct RunState {
    uint8_t closeRequest = kCloseNone;
    // The field a field command runs for (its number + 1; 0: none).
    int32_t currentField = 0;
    // Tells the edit procedure of a linked table whether the calling field is locked.
    uint8_t lockedField = 0;
    // Work announced for command 40441 (under the framework lock).
    int32_t pendingWork = 0;
    // The application's callbacks: command 40100 (the main page's template id and
    // the command's param), 40713 and 40714, and their busy byte.
    void (*applicationCommand)(uint16_t templateId, intptr_t param) = nullptr;
    void (*callback40713)() = nullptr;
    void (*callback40714)() = nullptr;
    uint8_t callbacksBusy = 0;
    // The application's switch that keeps message 1010 from showing when a key
    // change starts.
    uint8_t noKeyChangeMessage = 0;
    // The sub-page that runs (its dialog's page), 0 while none.
    uint8_t subPageRunning = 0;
};

RunState& Run();
void ResetRunState();

// The record context back to rest after a procedure: 1 and 2 become 6, 3 to 5
// become 0, the others stay.
void ResetRecordContext();

}  // namespace dialogs
