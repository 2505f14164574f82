/*
 * Checks the message pump, which dispatches waiting posted events and timers during one call and
 * then returns. It sets the caller's flag to 1 when it dispatched anything and otherwise leaves
 * the flag as it was. It stops at an event-count bound or a time bound given to QtMessagePump, and
 * it fails off the application thread. Receiver and a private event type supply measurable load,
 * Drain empties the queue before each test, and PumpMessages goes to an installed pump when there
 * is one.
 */
#include "ui/app/message_pump.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <thread>
#include <vector>

#include "ui/app/application.h"
#include "ui/boxes/message_box.h"

using namespace ui;

namespace {

// A private type in the user range, so only Receiver and Forwarder code counts it.
const QEvent::Type kTick = static_cast<QEvent::Type>(QEvent::User + 17);

// Counts the events it receives; with `repost` each one posts the next, a flood
// that never runs dry; with `sleep` each takes that long.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kTick)
            return QObject::event(e);
        ++received;
        if (sleep.count() > 0)
            std::this_thread::sleep_for(sleep);
        // Posting one more per handled event keeps exactly one waiting at a time, so the queue
        // never empties.
        if (repost)
            QCoreApplication::postEvent(this, new QEvent(kTick));
        return true;
    }

    int received = 0;
    bool repost = false;
    std::chrono::milliseconds sleep{0};
};

// Clears whatever earlier tests left waiting.
void Drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

}  // namespace

TEST(MessagePump, NothingWaitingReturnsTrueAndLeavesTheFlag)
{
    Drain();
    QtMessagePump pump;
    // A flag of 7 is still 7 afterwards, so the pump sets the flag but does not clear it.
    for (uint8_t flag : {uint8_t{0}, uint8_t{7}}) {
        uint8_t f = flag;
        EXPECT_TRUE(pump.Pump(&f));
        EXPECT_EQ(f, flag);
    }
    EXPECT_TRUE(pump.Pump(nullptr));
}

TEST(MessagePump, DispatchesPostedEventsAndTimersAndSetsTheFlag)
{
    Drain();
    Receiver r;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::postEvent(&r, new QEvent(kTick));
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });

    uint8_t flag = 0;
    // Allows up to ten calls, since a zero-time timer may only become due on a later pass.
    for (int i = 0; i < 10 && !(fired && r.received == 5); ++i)
        EXPECT_TRUE(PumpMessages(&flag));
    EXPECT_EQ(r.received, 5);
    EXPECT_TRUE(fired);
    EXPECT_EQ(flag, 1);
}

TEST(MessagePump, AFloodIsCutAfterTheEventLimitAndGoesOnWithTheNextCall)
{
    Drain();
    Receiver r;
    r.repost = true;
    QCoreApplication::postEvent(&r, new QEvent(kTick));

    // Allows 100 events per call, with a time bound high enough not to end the call first. Each
    // call dispatches exactly 100, giving 100 and then 200, and a pump bounded at 3 adds three
    // more for 203.
    QtMessagePump pump(100, 60'000);
    uint8_t flag = 0;
    EXPECT_TRUE(pump.Pump(&flag));
    EXPECT_EQ(r.received, 100);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(pump.Pump(nullptr));
    EXPECT_EQ(r.received, 200);

    QtMessagePump small(3, 60'000);
    EXPECT_TRUE(small.Pump(nullptr));
    EXPECT_EQ(r.received, 203);
    // Stops the flood; Drain then dispatches the one event still posted.
    r.repost = false;
    Drain();
}

TEST(MessagePump, ACallEndsOnceItsTimeIsUsed)
{
    Drain();
    Receiver r;
    r.repost = true;
    r.sleep = std::chrono::milliseconds(20);
    QCoreApplication::postEvent(&r, new QEvent(kTick));

    // At 20 ms per event against a bound of 30, the call ends after about two events; the range of
    // 1 to 3 leaves room for timing jitter.
    QtMessagePump pump(100, 30);
    EXPECT_TRUE(pump.Pump(nullptr));
    EXPECT_GE(r.received, 1);
    EXPECT_LE(r.received, 3);
    r.repost = false;
    r.sleep = std::chrono::milliseconds(0);
    Drain();
}

TEST(MessagePump, AQuitRequestIsDispatchedAndLaterModalLoopsStillRun)
{
    Drain();
    // A Quit event posted to the application is dispatched like any other and sets the flag.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    uint8_t flag = 0;
    EXPECT_TRUE(PumpMessages(&flag));
    EXPECT_EQ(flag, 1);

    // A box opened after it runs its loop and waits for its button.
    QTimer press;
    press.setInterval(0);
    bool shown = false;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            press.stop();
            shown = true;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "Nein")
                    b->click();
        }
    });
    press.start();
    QtBoxBackend qt;
    // The box's modal loop must still run and wait for the timer to press "Nein"; getting IDNO
    // proves the earlier quit did not end it at once.
    EXPECT_EQ(qt.Show(BoxRequest{"weiter?", "T", MB_YESNO}), IDNO);
    EXPECT_TRUE(shown);
}

TEST(MessagePump, EventsSentOnInsideADispatchCountAsOne)
{
    Drain();
    // One posted event whose handler sends five more synchronously.
    struct Forwarder : QObject {
        bool event(QEvent* e) override
        {
            if (e->type() != kTick)
                return QObject::event(e);
            for (int i = 0; i < 5; ++i) {
                QEvent inner(kTick);
                QCoreApplication::sendEvent(&target, &inner);
            }
            return true;
        }
        Receiver target;
    } f;
    QCoreApplication::postEvent(&f, new QEvent(kTick));
    QCoreApplication::postEvent(&f, new QEvent(kTick));
    // An event bound of 1 still handles both posted events, with five sends each, for 10 received
    // by the target.
    QtMessagePump pump(1, 60'000);
    EXPECT_TRUE(pump.Pump(nullptr));
    // Both waiting events belong to one round; none of the inner sends counts
    // against the bound, so the pump stops after that round.
    EXPECT_EQ(f.target.received, 10);
}

TEST(MessagePump, OffTheApplicationThreadItFails)
{
    bool result = true;
    uint8_t flag = 0;
    // Off the application thread, the call returns false and leaves the flag at 0.
    std::thread other([&] { result = PumpMessages(&flag); });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(flag, 0);
}

TEST(MessagePump, AnInstalledPumpReplacesTheQtPump)
{
    struct Fake : MessagePump {
        bool Pump(uint8_t* dispatched) override
        {
            ++calls;
            if (dispatched)
                *dispatched = 1;
            // Returning false lets the test see that PumpMessages passes the installed pump's
            // result through.
            return answer;
        }
        int calls = 0;
        bool answer = false;
    } fake;
    EXPECT_EQ(SetMessagePump(&fake), nullptr);
    uint8_t flag = 0;
    EXPECT_FALSE(PumpMessages(&flag));
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(flag, 1);
    // After uninstalling, PumpMessages uses the Qt pump again, so the fake's call count stays at
    // 1.
    EXPECT_EQ(SetMessagePump(nullptr), &fake);
    EXPECT_TRUE(PumpMessages(nullptr));
    EXPECT_EQ(fake.calls, 1);
}
