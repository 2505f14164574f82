// Helpers shared by the source files of the channels (send, receive, wait,
// reconnect, logoff): the clock in milliseconds, the pump, the wait display with
// its scope, the process end. Not part of the library's interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"
#include "serverclient/channel/clientsocket.h"

namespace serverclient::channel_support {

// The wait between two polls of a socket.
inline constexpr std::chrono::microseconds kPoll{500};

// Milliseconds on the platform's replaceable clock.
int64_t NowMs();

// Copies a message for the caller when it asked for one.
void CopyMessage(CStr1000* msg, const std::string& text);

// The record of a call code, chained behind `chain` when one is given.
CallCodeRec Rec(uint32_t code, uint64_t chain = 0);

// The server client's message pump.
bool Pump(uint8_t* dispatched = nullptr);

// Ends the process after a fatal failure (never with exit code 0).
[[noreturn]] void EndProcess();

// A read that found nothing yet.
bool NothingThere(uint32_t error);

// The installed wait display (the default shows nothing).
WaitDisplay& Display();

// Closes the wait dialog and the wait cursor of a scope on every way out.
struct DisplayScope {
    bool open = false;
    bool cursor = false;
    ~DisplayScope();
    void Cursor();
};

// Asks whether to end the program when the open wait dialog's Cancel was pressed.
void CheckCancel(DisplayScope& scope);

}  // namespace serverclient::channel_support
