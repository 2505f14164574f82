/*
 * Gives message windows handles through a registry that maps each handle to a Receiver QObject
 * living on the application thread. Posting looks the handle up under the registry's mutex and
 * queues a MessageEvent on that receiver, which later runs either the posted call or the window's
 * WindowProc. SendMessage skips the queue and calls WindowProc directly. Destroying a window
 * removes its handle first, so later posts fail. It then detaches the receiver and deletes it, or,
 * when destruction happens inside the receiver's own event, lets the receiver delete itself once
 * that event ends.
 */
#include "ui/app/message_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <map>
#include <mutex>
#include <utility>

#include "ui/app/application.h"
#include "ui/dialog/dialog.h"

namespace ui {
namespace {

QEvent::Type MessageEventType()
{
    // Registered once per process, so every MessageEvent shares one type id that Receiver::event
    // can test for.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// A posted message, or a posted call.
class MessageEvent : public QEvent {
public:
    MessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
        : QEvent(MessageEventType()), message_(message), wParam_(wParam), lParam_(lParam)
    {
    }
    explicit MessageEvent(std::function<void(MessageWindow&)> call) : QEvent(MessageEventType()), call_(std::move(call))
    {
    }

    uint32_t message_ = 0;
    uintptr_t wParam_ = 0;
    intptr_t lParam_ = 0;
    std::function<void(MessageWindow&)> call_;
};

}  // namespace

// The window's presence on the application's thread: posted events are queued for
// it, and it hands them to the window while the window exists.
class MessageWindow::Receiver : public QObject {
public:
    explicit Receiver(MessageWindow* window) : window_(window) {}

    bool event(QEvent* e) override
    {
        if (e->type() != MessageEventType())
            return QObject::event(e);
        // The window is already destroyed but its receiver still lives until deferred deletion, so
        // the event is swallowed.
        if (window_ == nullptr)
            return true;
        auto* m = static_cast<MessageEvent*>(e);
        // depth_ counts nested deliveries, as when a WindowProc pumps messages and receives a
        // second event. The receiver deletes itself only after the outermost delivery returns with
        // the window gone.
        ++depth_;
        if (m->call_)
            m->call_(*window_);
        else
            window_->WindowProc(m->message_, m->wParam_, m->lParam_);
        --depth_;
        if (window_ == nullptr && depth_ == 0)
            deleteLater();
        return true;
    }

    MessageWindow* window_;
    int depth_ = 0;
};

namespace {

struct WindowRegistry {
    std::mutex mutex;
    std::map<WindowHandle, QObject*> windows;
    // Handles start at 0x10000 and grow by one per created window, which keeps them clear of 0,
    // the value meaning no window.
    WindowHandle next = 0x10000;
};

WindowRegistry& Windows()
{
    static WindowRegistry r;
    return r;
}

}  // namespace

MessageWindow::MessageWindow() = default;

MessageWindow::~MessageWindow() { DestroyWindow(); }

bool MessageWindow::CreateMessageWindow()
{
    // A second call on a live window fails rather than replacing its handle.
    if (handle_ != 0 || !HasApplication() || !OnApplicationThread())
        return false;
    receiver_ = new Receiver(this);
    WindowRegistry& r = Windows();
    std::lock_guard lock(r.mutex);
    handle_ = r.next++;
    r.windows.emplace(handle_, receiver_);
    return true;
}

bool MessageWindow::DestroyWindow()
{
    if (handle_ == 0)
        return false;
    {
        WindowRegistry& r = Windows();
        std::lock_guard lock(r.mutex);
        r.windows.erase(handle_);
    }
    handle_ = 0;
    Receiver* receiver = std::exchange(receiver_, nullptr);
    // Clearing window_ turns events still queued for this receiver into no-ops and lets
    // SendMessage see the window as gone.
    receiver->window_ = nullptr;
    // Deleting the receiver drops the events still queued for it; from inside its
    // own event the receiver goes once that event has ended.
    if (receiver->depth_ == 0)
        delete receiver;
    return true;
}

intptr_t MessageWindow::WindowProc(uint32_t, uintptr_t, intptr_t) { return 0; }

intptr_t DialogMessageWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // For wParam 0x00020005 the dialog gets command id 5 with notification code 2.
    if (message == WM_COMMAND)
        return dialog_.SendCommand(LowWord(wParam), HighWord(wParam), lParam);
    return MessageWindow::WindowProc(message, wParam, lParam);
}

namespace {

bool Post(WindowHandle window, MessageEvent* event)
{
    WindowRegistry& r = Windows();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) {
        delete event;
        return false;
    }
    // Under the lock: the receiver is not deleted before the event is queued.
    QCoreApplication::postEvent(it->second, event);
    return true;
}

}  // namespace

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return Post(window, new MessageEvent(message, wParam, lParam));
}

bool PostCall(WindowHandle window, std::function<void(MessageWindow&)> call)
{
    return Post(window, new MessageEvent(std::move(call)));
}

intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    MessageWindow* target = nullptr;
    {
        WindowRegistry& r = Windows();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(window);
        if (it == r.windows.end())
            return 0;
        // Only the window pointer is taken under the lock. WindowProc runs after unlocking, so it
        // may post to windows or destroy them without blocking on the registry's mutex.
        target = static_cast<MessageWindow::Receiver*>(it->second)->window_;
    }
    // Sending from another thread answers 0 without running the procedure.
    if (target == nullptr || !OnApplicationThread())
        return 0;
    return target->WindowProc(message, wParam, lParam);
}

}  // namespace ui
