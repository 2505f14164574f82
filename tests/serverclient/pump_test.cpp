/*
 * Drives Server_PumpMessages against Qt's posted-event queue. The queue starts empty because every
 * test drains it in SetUp, and events to a receiver are counted. The cases check that with nothing
 * waiting it returns true and leaves the progress byte untouched; that it sets the byte to 1 once
 * events are dispatched; that one call stops after 100 events of a flood; and that a posted Quit
 * does not end later pumping. The last case installs a counting ui::MessagePump and restores the
 * earlier one afterwards, showing that this pump is called and its false result returned.
 */
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include "base/services/serverservices.h"
#include "ui/app/message_pump.h"

namespace {

const QEvent::Type kTick = static_cast<QEvent::Type>(QEvent::User + 23);

class Receiver : public QObject {
public:
    // With repost set, every tick posts the next one, which keeps the queue from ever emptying.
    bool event(QEvent* e) override
    {
        if (e->type() != kTick)
            return QObject::event(e);
        ++received;
        if (repost)
            QCoreApplication::postEvent(this, new QEvent(kTick));
        return true;
    }
    int received = 0;
    bool repost = false;
};

void Drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Starts each test with nothing waiting.
class ServerPump : public ::testing::Test {
protected:
    // Events left by earlier tests would otherwise change the counts.
    void SetUp() override { Drain(); }
};

// Counts the pumps that reach the window layer.
class CountingPump : public ui::MessagePump {
public:
    bool Pump(uint8_t* dispatched) override
    {
        ++calls;
        // Like the real pump, it writes the byte only when a pointer is given.
        if (dispatched)
            *dispatched = 1;
        return answer;
    }
    int calls = 0;
    bool answer = true;
};

}  // namespace

TEST_F(ServerPump, NothingWaitingAnswersTrueAndLeavesTheByte)
{
    for (uint8_t start : {uint8_t{0}, uint8_t{5}}) {
        uint8_t progress = start;
        EXPECT_TRUE(Server_PumpMessages(&progress));
        // A start value of 5 stays 5, so the call never clears the byte itself.
        EXPECT_EQ(progress, start);
    }
    EXPECT_TRUE(Server_PumpMessages(nullptr));
}

TEST_F(ServerPump, DispatchesPostedEventsAndSetsTheByte)
{
    Receiver r;
    for (int i = 0; i < 7; ++i)
        QCoreApplication::postEvent(&r, new QEvent(kTick));
    uint8_t progress = 0;
    EXPECT_TRUE(Server_PumpMessages(&progress));
    EXPECT_EQ(r.received, 7);
    EXPECT_EQ(progress, 1);
}

TEST_F(ServerPump, AFloodIsCutAtOneHundredAndTheNextCallGoesOn)
{
    Receiver r;
    r.repost = true;
    QCoreApplication::postEvent(&r, new QEvent(kTick));
    EXPECT_TRUE(Server_PumpMessages(nullptr));
    // Each dispatched tick reposts itself, so only the 100-event limit ends the first call. The
    // second call goes on to 200.
    EXPECT_EQ(r.received, 100);
    EXPECT_TRUE(Server_PumpMessages(nullptr));
    EXPECT_EQ(r.received, 200);
    r.repost = false;
    // The one tick still queued is drained with reposting off, so later tests start empty.
    Drain();
}

TEST_F(ServerPump, AQuitRequestIsDispatchedAndTheWaitGoesOn)
{
    Receiver r;
    // The Quit goes to the application object. Pumping still returns true and later calls keep
    // dispatching.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    uint8_t progress = 0;
    EXPECT_TRUE(Server_PumpMessages(&progress));
    EXPECT_EQ(progress, 1);
    QCoreApplication::postEvent(&r, new QEvent(kTick));
    EXPECT_TRUE(Server_PumpMessages(nullptr));
    EXPECT_EQ(r.received, 1);
}

TEST_F(ServerPump, ThePumpInstalledInTheWindowLayerIsTheOneCalledWithItsFailure)
{
    CountingPump counting;
    ui::MessagePump* before = ui::SetMessagePump(&counting);
    uint8_t progress = 0;
    EXPECT_TRUE(Server_PumpMessages(&progress));
    EXPECT_EQ(counting.calls, 1);
    counting.answer = false;
    EXPECT_FALSE(Server_PumpMessages(&progress));
    EXPECT_EQ(counting.calls, 2);
    // Restoring the previous pump keeps this test's pump out of later tests.
    ui::SetMessagePump(before);
}
