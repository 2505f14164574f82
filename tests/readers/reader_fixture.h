// Shared pieces of the reader tests: a window with the controls a card window may
// have (the answer line, the hint, the two identifier fields and the debug trace)
// that records the commands posted to it, and a pump that runs the application's
// events until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "readers/rfid/rfidserver.h"
#include "ui/app/message_window.h"
#include "ui/dialog_support.h"

namespace reader_test {

inline ui::DialogTemplate CardWindowTemplate()
{
    using ui::ControlKind;
    ui::DialogTemplate t;
    t.id = 44001;
    t.caption = "Karten";
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        {CRFIDServer::kItemAnswer, ControlKind::Static, "", 5, 5, 190, 10, 0},
        {CRFIDServer::kItemHint, ControlKind::Static, "Bitte Karte auflegen", 5, 20, 190, 10, ui::WS_VISIBLE},
        {CRFIDServer::kItemId, ControlKind::Edit, "", 5, 35, 90, 12, ui::WS_VISIBLE},
        {CRFIDServer::kItemId2, ControlKind::Edit, "", 100, 35, 90, 12, ui::WS_VISIBLE},
        {CRFIDServer::kItemDebugTrace, ControlKind::Edit, "", 5, 50, 190, 60, ui::WS_VISIBLE | ui::ES_MULTILINE},
    };
    return t;
}

// A handle in front of a dialog that also keeps the messages other than commands.
class RecordingWindow : public ui::DialogMessageWindow {
public:
    using ui::DialogMessageWindow::DialogMessageWindow;
    std::vector<std::pair<uint32_t, uintptr_t>> messages;

protected:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message != ui::WM_COMMAND)
            messages.emplace_back(message, wParam);
        return ui::DialogMessageWindow::WindowProc(message, wParam, lParam);
    }
};

// The dialog and the handle in front of it.
struct CardWindow {
    CardWindow() : window(dialog)
    {
        dialog.Create();
        window.CreateMessageWindow();
    }
    ui::WindowHandle handle() const { return window.Handle(); }
    std::vector<ui::Command> cardCommands() const { return dialog.CommandsFor(CRFIDServer::kCardCommandId); }

    dialog_test::RecordingDialog dialog{CardWindowTemplate()};
    RecordingWindow window;
};

// Runs the application's events until the condition holds or the limit passed.
inline bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs the events for a while (for checks that something does not happen).
inline void PumpFor(std::chrono::milliseconds time)
{
    PumpUntil([] { return false; }, time);
}

}  // namespace reader_test
