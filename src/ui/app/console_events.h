// Console events in every event loop. Once a handler is set, the application's
// thread runs it whenever the platform layer notes a console event
// (platform/processes/console.h), from whatever event loop runs at that moment: the
// program's own, a message box's or a modal dialog's, or the message pump's. The
// handler takes the events itself (platform::TakeConsoleEvents); it may show a box
// and end the process. It also runs again, nested, when another event comes
// while it shows a box: it must cope with that.
//
// The watch starts when a handler is set or the application object is made,
// whichever comes last; platform::WatchConsoleSignals must have run before that.
// Without an application object nothing runs here.
#pragma once

namespace ui {

using ConsoleEventHandler = void (*)();

// Sets the handler (nullptr: none) and returns the one set before.
ConsoleEventHandler SetConsoleEventHandler(ConsoleEventHandler handler);

namespace detail {
// Starts the watch when the application object, the handler and the platform's
// descriptor are all there (called by both sides; idempotent).
void StartConsoleEventWatch();
}  // namespace detail

}  // namespace ui
