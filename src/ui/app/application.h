// The Qt application object of a program. The program's main creates one
// `Application` before it shows any window and keeps it until it ends; tests
// create one with QT_QPA_PLATFORM=offscreen. Without one the framework still runs:
// message boxes go to standard error and the message pump does nothing.
//
// Before the window system starts, the user's runtime folder is set up
// (platform::SetUpRuntimeFolder), and the offscreen platform's warnings that it
// does not support what only a screen does ("does not support raise()") are
// dropped; Qt's other messages go on as before. Console events are watched in
// every event loop once a handler is set (ui/app/console_events.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

class QApplication;
class QEvent;
class QObject;

namespace ui {

class Application {
public:
    // One per process, made before any window. argc must outlive the object (Qt
    // keeps a reference to it).
    Application(int& argc, char** argv);
    ~Application();

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    QApplication& qt();

private:
    std::unique_ptr<QApplication> app_;
};

// Whether a widget application object exists in this process, so that windows
// and message boxes can be shown.
bool HasApplication();

// Names the application for the window system (the window class on X11, the
// application id on Wayland, the name task bars show). Call it once the
// application object exists and before the first window is made.
void SetApplicationName(std::string_view name);

// Whether the calling thread is the one of the application object (false without
// one). Windows and boxes live only on that thread.
bool OnApplicationThread();

namespace detail {

// Counting of the events the message pump dispatches: while a counter is active
// on the application's thread, every event that the application object delivers
// at the counter's own nesting depth is counted once (the events those deliveries
// send on inside are not). Counters nest.
class DispatchCounter {
public:
    DispatchCounter();
    ~DispatchCounter();
    DispatchCounter(const DispatchCounter&) = delete;
    DispatchCounter& operator=(const DispatchCounter&) = delete;

    // Number of events counted; -1 when the application object is not ours and
    // its deliveries cannot be seen.
    long Count() const;

private:
    DispatchCounter* outer_;
    int baseDepth_;
    long count_ = 0;
    friend class CountingApplication;
};

// The application-wide key hook: while one is set, every key press and release
// and every turn of the mouse wheel that the application object delivers to a
// widget passes through it before the
// widget sees it (once, at the first receiver, not again while Qt hands the key
// on to parent widgets). Answering true eats the key. Only our application
// object calls it. The dialogs set it; setting returns the hook set before.
using KeyHook = bool (*)(QObject* receiver, QEvent* event);
KeyHook SetKeyHook(KeyHook hook);

}  // namespace detail

}  // namespace ui

namespace ui {

// Has every top-level window repainted at once, with its frame and children
// (nothing without an application object).
void RedrawAllWindows();

// The application's icon (width x height pixels, 0xAARRGGBB, row by row, copied):
// every window without an icon of its own shows it, message boxes included.
// false without an application object or without pixels.
bool SetApplicationIcon(int width, int height, const uint32_t* pixels);

}  // namespace ui
