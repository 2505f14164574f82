// Message windows: messages and calls posted from other threads arrive on the
// application's thread in order; nothing reaches a destroyed window; a dialog
// behind a handle gets posted commands as its own.
#include "ui/app/message_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dialog_support.h"

namespace {

using namespace std::chrono_literals;

// Records each message WindowProc receives as "message wParam lParam" in log, and in onGuiThread
// whether it ran on the application object's thread. Calls sent with PostCall append to log only,
// so onGuiThread holds one entry per message.
class LogWindow : public ui::MessageWindow {
public:
    std::vector<std::string> log;
    std::vector<bool> onGuiThread;
    bool destroyOnMessage = false;

protected:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        log.push_back(std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        onGuiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        // With destroyOnMessage set, the window ends itself inside its own handler, which the
        // self-ending test relies on.
        if (destroyOnMessage)
            DestroyWindow();
        // This is the answer SendMessage hands back: wParam plus one, so sending 41 yields 42.
        return intptr_t(wParam) + 1;
    }
};

// Runs the event loop five times so that queued messages and calls are delivered before the
// checks.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(MessageWindow, PostedMessagesAndCallsArriveInOrderOnTheWindowsThread)
{
    LogWindow w;
    ASSERT_TRUE(w.CreateMessageWindow());
    ASSERT_NE(w.Handle(), 0u);
    // A window that already exists cannot be created a second time.
    EXPECT_FALSE(w.CreateMessageWindow());
    const ui::WindowHandle h = w.Handle();
    std::thread poster([h] {
        for (int i = 0; i < 50; ++i) {
            // Fifty messages with wParam i and lParam -i, plus a call after each tenth (i = 0, 10,
            // 20, 30, 40), so the log must interleave both kinds in posting order.
            ui::PostMessage(h, ui::WM_APP, uintptr_t(i), -i);
            if (i % 10 == 0) {
                ui::PostCall(h, [i](ui::MessageWindow& target) {
                    static_cast<LogWindow&>(target).log.push_back("call " + std::to_string(i));
                });
            }
        }
    });
    poster.join();
    EXPECT_TRUE(w.log.empty());  // nothing runs on the posting thread
    Pump();
    std::vector<std::string> want;
    for (int i = 0; i < 50; ++i) {
        // Each expected entry mirrors WindowProc's format; the first number is ui::WM_APP as
        // std::to_string prints it.
        want.push_back("32768 " + std::to_string(i) + " " + std::to_string(-i));
        if (i % 10 == 0)
            want.push_back("call " + std::to_string(i));
    }
    EXPECT_EQ(w.log, want);
    // Only messages add to onGuiThread, so this loop checks the fifty message deliveries, not the
    // calls.
    for (bool b : w.onGuiThread)
        EXPECT_TRUE(b);
}

TEST(MessageWindow, NothingReachesADestroyedWindow)
{
    LogWindow w;
    ASSERT_TRUE(w.CreateMessageWindow());
    const ui::WindowHandle h = w.Handle();
    EXPECT_TRUE(ui::PostMessage(h, ui::WM_APP, 1, 0));
    EXPECT_TRUE(ui::PostCall(h, [](ui::MessageWindow&) { ADD_FAILURE() << "call after destruction"; }));
    // The second destroy fails. After destruction, posting to the old handle is refused, sending
    // yields 0, and the message and call queued before it are dropped.
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_FALSE(w.DestroyWindow());
    EXPECT_FALSE(w.IsWindow());
    EXPECT_FALSE(ui::PostMessage(h, ui::WM_APP, 2, 0));
    EXPECT_FALSE(ui::PostCall(h, [](ui::MessageWindow&) {}));
    EXPECT_EQ(ui::SendMessage(h, ui::WM_APP, 3, 0), 0);
    Pump();
    EXPECT_TRUE(w.log.empty());

    // A new window never gets an old handle.
    LogWindow again;
    ASSERT_TRUE(again.CreateMessageWindow());
    EXPECT_NE(again.Handle(), h);
}

TEST(MessageWindow, SentMessagesRunAtOnceAndAWindowMayEndItself)
{
    LogWindow w;
    ASSERT_TRUE(w.CreateMessageWindow());
    // SendMessage runs WindowProc at once, without Pump, and returns its answer.
    EXPECT_EQ(ui::SendMessage(w.Handle(), ui::WM_APP, 41, 7), 42);
    EXPECT_EQ(w.log, std::vector<std::string>{"32768 41 7"});

    w.destroyOnMessage = true;
    const ui::WindowHandle h = w.Handle();
    ui::PostMessage(h, ui::WM_APP, 1, 0);
    ui::PostMessage(h, ui::WM_APP, 2, 0);  // dropped: the first one ended the window
    Pump();
    // There are two entries: the earlier sent message and the first post. The second post arrives
    // after the window ended.
    EXPECT_EQ(w.log.size(), 2u);
    EXPECT_FALSE(w.IsWindow());
}

TEST(MessageWindow, ADeletedWindowDropsWhatWasQueued)
{
    auto* w = new LogWindow;
    ASSERT_TRUE(w->CreateMessageWindow());
    const ui::WindowHandle h = w->Handle();
    ui::PostMessage(h, ui::WM_APP, 1, 0);
    delete w;
    Pump();  // a delivery to the deleted window would be a use after free
    // The handle of a deleted window is refused like that of a destroyed one.
    EXPECT_FALSE(ui::PostMessage(h, ui::WM_APP, 1, 0));
}

TEST(MessageWindow, ADialogBehindAHandleGetsPostedCommands)
{
    dialog_test::RecordingDialog dlg(dialog_test::SampleTemplate());
    ASSERT_TRUE(dlg.Create());
    // Wraps the created dialog so that messages posted to this window's handle reach it.
    ui::DialogMessageWindow w(dlg);
    ASSERT_TRUE(w.CreateMessageWindow());
    EXPECT_EQ(w.ControlsDialog(), &dlg);
    // Posted from another thread. MakeWParam packs id and code, which the dialog records apart,
    // with lParam as param.
    std::thread poster([h = w.Handle()] { ui::PostMessage(h, ui::WM_COMMAND, ui::MakeWParam(40442, 0), 17); });
    poster.join();
    Pump();
    ASSERT_EQ(dlg.commands.size(), 1u);
    EXPECT_EQ(dlg.commands[0].id, 40442);
    EXPECT_EQ(dlg.commands[0].code, 0);
    EXPECT_EQ(dlg.commands[0].param, 17);
}

}  // namespace
