// Holding user input away from the windows under a running database call.
//
// The waits of the database engine pump window messages (ui/app/message_pump.h) so
// that the windows stay drawn and a wait dialog's Cancel button works. Without a
// hold, a key or a click on the window that started the call would run its
// handler inside that wait and could start a second database call in the middle
// of the first. While an `InputHold` lives, keys, mouse buttons, the wheel, touch
// and context-menu requests aimed at a window that was already open when the
// outermost hold began are dropped, as for a disabled window; windows opened
// since (the wait dialog, a question box) get their input as usual. Everything
// else (painting, timers, posted events) is delivered.
//
// Holds nest and are counted per thread; the windows are taken when the
// application thread's outermost hold begins. Without an application object, or
// on another thread, a hold only counts.
#pragma once

namespace ui {

class InputHold {
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;
};

// True while at least one hold of the calling thread lives.
bool InputHeld();

}  // namespace ui
