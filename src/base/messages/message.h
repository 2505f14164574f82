// Message boxes, the wait cursor and the central message function.
//
// Every user-visible message passes through ShowMessage: it drops a message that
// arrives while another one is open, diverts messages into the collect sink while
// collect mode is on, copies every shown message except a bare question into the
// server's log, hides the wait cursor while the box is up and shows a task-modal
// box with the framework's caption. Types and answers are the message-box flags
// and ids of ui/boxes/message_box.h (low 4 bits buttons, bits 4-7 icon; 1 OK, 2 Cancel,
// 6 Yes, 7 No, 0 when the box could not be shown).
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/callcode/callcode.h"

namespace base {

// The exit code of an end after an error (a fatal error, the user ending the
// program from an error box): never 0, so that the end is not taken as success.
inline constexpr uint32_t kErrorExitCode = 1;

// The module's global state, in one place.
struct MessageGlobals {
    uint8_t waitCursorBusy = 0;     // the framework's wait cursor is on
    uint8_t messageActive = 0;      // ShowMessage is busy with a message
    uint8_t collectMode = 0;        // messages are collected instead of shown
    uint8_t debugSwitch = 0;        // ShowDebugStep shows its steps
    const char* caption = nullptr;  // caption of every box (null: the default caption)
};

}  // namespace base

base::MessageGlobals& Messages();

namespace base {

// Everything back to the start values (for tests); the wait cursor is ended.
void ResetMessageGlobals();
// The caption of the boxes from now on (the framework's version text); the text
// must live as long as it is in use.
void SetMessageBoxCaption(const char* caption);

// Where collect mode sends the lines of a message. The collect buffer (the export
// buffer) and the debug output window live above this module; whoever owns them
// installs a sink. The default keeps everything in memory.
class MessageCollectSink {
public:
    virtual ~MessageCollectSink() = default;
    // Appends a line and CR LF to the collect buffer.
    virtual void PutLine(std::string_view line) = 0;
    // Adds a line to the debug output window.
    virtual void AddOutputLine(std::string_view line) = 0;
    // Writes the collect buffer out.
    virtual bool Flush() = 0;
    // Ends the collect buffer; it is empty afterwards.
    virtual void Close() = 0;
};

class MemoryCollectSink : public MessageCollectSink {
public:
    // The output window's limit; older lines are dropped beyond it.
    static constexpr size_t kMaxOutputLines = 20000;

    void PutLine(std::string_view line) override;
    void AddOutputLine(std::string_view line) override;
    bool Flush() override;
    void Close() override;

    std::string buffer;                    // the collected text, lines ended by CR LF
    std::vector<std::string> outputLines;  // the output window's lines
    int flushes = 0;
    int closes = 0;
};

// Installs a sink (nullptr: the default one) and returns the one installed before
// (nullptr for the default). The caller keeps ownership.
MessageCollectSink* SetMessageCollectSink(MessageCollectSink* sink);
MemoryCollectSink& DefaultCollectSink();

}  // namespace base

// The wait cursor, one level deep.
void BeginWaitCursor();
void EndWaitCursor();

// Starts the wait cursor; at the end ends it only when it was off before.
class WaitCursorGuard {
public:
    WaitCursorGuard();
    ~WaitCursorGuard();
    WaitCursorGuard(const WaitCursorGuard&) = delete;
    WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;

protected:
    struct Deferred {};
    explicit WaitCursorGuard(Deferred);
    uint8_t wasOnBefore_ = 0;
    uint8_t armed_ = 0;
};

// Starts nothing until Begin; then as WaitCursorGuard.
class DeferredWaitCursorGuard : public WaitCursorGuard {
public:
    DeferredWaitCursorGuard();
    void Begin();
};

// Ends the wait cursor; at the end starts it again when it was on.
class WaitCursorPause {
public:
    WaitCursorPause();
    ~WaitCursorPause();
    WaitCursorPause(const WaitCursorPause&) = delete;
    WaitCursorPause& operator=(const WaitCursorPause&) = delete;

private:
    uint8_t wasOnBefore_ = 0;
};

// The box itself: adds the exclamation icon (buttons 0, 1) or the question icon
// (3, 4) when the type has none, task-modal and in the foreground.
int ShowMessageBox(const char* text, uint32_t type, uint32_t helpId);

// The central message function; returns the answer.
int ShowMessage(const char* text, CallCodeRec rec, uint32_t type, uint32_t helpId);

// Wrappers.
int ShowInfoBox(const char* text, CallCodeRec rec, uint32_t type, uint32_t helpId);
int ShowInfoText(const char* text);
int ShowErrorBoxPlain(const char* text, CallCodeRec rec);
int ShowErrorBox(const char* text, CallCodeRec rec, uint32_t type, uint32_t helpId);
// %1 of the text replaced by the argument.
int ShowErrorBoxArg(const char* text, CallCodeRec rec, const char* argument);
// Language text 69 with %1 = text, OK-Cancel; Cancel ends the process.
int ConfirmOrExit(const char* text);
void ShowDebugStep(const char* name);

// Asks a question (a " ?" is added when it has no '?') and logs it with its
// answer. With a cancel pointer the box has Yes-No-Cancel: *cancel tells whether
// Cancel was chosen, and the result is true for Yes and for Cancel. A box that
// could not be shown counts as Cancel when there is one, else as No.
bool AskQuestion(const char* text, bool* cancel);
bool AskYesNo(const char* text);

// Collect mode.
void EndCollectMode();
// Switches collect mode on for a scope; at the end ends it when it was off before.
class CollectModeGuard {
public:
    CollectModeGuard();
    ~CollectModeGuard();
    CollectModeGuard(const CollectModeGuard&) = delete;
    CollectModeGuard& operator=(const CollectModeGuard&) = delete;

private:
    uint8_t earlier_ = 0;
};

// Dispatches waiting window messages; false only when fetching one failed.
bool ProcessPendingMessages();
