#include "ui/app/input_hold.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <thread>

#include "ui/app/message_pump.h"

using namespace ui;

namespace {

// A window that counts the keys and clicks it gets.
class CountingWindow : public QWidget {
public:
    int keys = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

void PostKey(QWidget& w)
{
    QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
}

void PostClick(QWidget& w)
{
    const QPointF at(5, 5);
    QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
}

}  // namespace

TEST(InputHold, InputToAWindowOpenBeforeTheHoldIsDroppedAndANewWindowGetsItsOwn)
{
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    CountingWindow caller;  // the window whose handler started the database call
    caller.resize(40, 40);
    caller.show();
    {
        InputHold hold;
        EXPECT_TRUE(InputHeld());
        CountingWindow waitDialog;  // opened inside the call
        waitDialog.resize(40, 40);
        waitDialog.show();
        PostKey(caller);
        PostClick(caller);
        PostKey(waitDialog);
        PostClick(waitDialog);
        {
            InputHold nested;  // a nested hold takes no new windows
            PostKey(waitDialog);
            PumpMessages();
        }
        PumpMessages();
        EXPECT_EQ(caller.keys, 0);
        EXPECT_EQ(caller.clicks, 0);
        EXPECT_EQ(waitDialog.keys, 2);
        EXPECT_EQ(waitDialog.clicks, 1);
    }
    EXPECT_FALSE(InputHeld());
    // Dropped, not deferred: the held input does not arrive late, and new input
    // arrives once the call has ended.
    PumpMessages();
    EXPECT_EQ(caller.keys, 0);
    PostKey(caller);
    PostClick(caller);
    PumpMessages();
    EXPECT_EQ(caller.keys, 1);
    EXPECT_EQ(caller.clicks, 1);
}

TEST(InputHold, AHoldOnAnotherThreadOnlyCountsThere)
{
    CountingWindow w;
    w.show();
    bool heldThere = false;
    std::thread([&] {
        InputHold hold;
        heldThere = InputHeld();
    }).join();
    EXPECT_TRUE(heldThere);
    EXPECT_FALSE(InputHeld());
    PostKey(w);
    PumpMessages();
    EXPECT_EQ(w.keys, 1);
}
