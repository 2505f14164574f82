// Message windows of the window layer: windows without a face that are known by a
// handle and receive messages by number (a message, a wParam and an lParam, as
// Windows passes them), sent on the window's thread or posted from any thread.
//
// Posting is the only way another thread reaches a window: PostMessage and PostCall
// queue their message or call for the application's thread, where the window
// procedure (or the call) runs when the event loop or the message pump runs next.
// Messages and calls to one window arrive in the order they were posted; those
// whose window is destroyed before they arrive are dropped. A handle is never
// given twice in a process, so a message to a destroyed window reaches no other.
//
// A DialogMessageWindow puts a handle in front of a dialog (ui/dialog/dialog.h): posted
// commands become the dialog's commands, and a posted call can reach the dialog's
// controls on the dialog's thread.
//
// Creating, destroying and sending: the application's thread only, with an
// application object (ui/app/application.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

class Dialog;

using WindowHandle = uint32_t;  // 0: no window

inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_APP = 0x8000;

// The parts of the message parameters, as Windows packs them.
inline constexpr uint16_t LowWord(uintptr_t v) { return uint16_t(v & 0xFFFF); }
inline constexpr uint16_t HighWord(uintptr_t v) { return uint16_t((v >> 16) & 0xFFFF); }
inline constexpr uintptr_t MakeWParam(uint16_t low, uint16_t high) { return uintptr_t(low) | uintptr_t(high) << 16; }

class MessageWindow {
public:
    MessageWindow();
    // Destroys the window when it still exists.
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Makes the window and its handle; false without an application object, off
    // its thread, or when the window exists already.
    bool CreateMessageWindow();
    // Destroys the window (its handle is dead from now on); false when there is none.
    // A window may destroy itself from its own window procedure.
    bool DestroyWindow();
    bool IsWindow() const { return handle_ != 0; }
    WindowHandle Handle() const { return handle_; }

    // The dialog whose controls belong to this window; none for a bare message
    // window.
    virtual Dialog* ControlsDialog() { return nullptr; }

protected:
    // A message; the answer is SendMessage's. The default answers 0.
    virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

private:
    class Receiver;
    friend class Receiver;
    friend intptr_t SendMessage(WindowHandle, uint32_t, uintptr_t, intptr_t);
    WindowHandle handle_ = 0;
    Receiver* receiver_ = nullptr;
};

// A handle in front of a dialog: WM_COMMAND goes to the dialog as the command
// (low word of wParam the id, high word the notification code, lParam the
// parameter), and ControlsDialog is the dialog. The dialog must outlive the window.
class DialogMessageWindow : public MessageWindow {
public:
    explicit DialogMessageWindow(Dialog& dialog) : dialog_(dialog) {}
    Dialog* ControlsDialog() override { return &dialog_; }

protected:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    Dialog& dialog_;
};

// Any thread: queues the message for the window; false (nothing queued) when no
// window has the handle.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Any thread: queues a call that runs with the window on the window's thread; false
// (the call is dropped) when no window has the handle.
bool PostCall(WindowHandle window, std::function<void(MessageWindow&)> call);

// The application's thread: runs the window procedure now and answers its result;
// 0 when no window has the handle.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace ui
