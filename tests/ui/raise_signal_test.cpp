/*
 * Checks that a raise request sent to a path in a temporary folder runs the listener's callback
 * once messages are pumped, that a request with nobody listening returns false, and that a
 * leftover file at the path does not stop a later listener from taking it over.
 */
#include "ui/app/raise_signal.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "ui/app/message_pump.h"

TEST(RaiseSignal, RequestReachesTheListenerWhenItPumps)
{
    kvtest::TempDir dir;
    const std::string path = dir / "starter.front";
    int raised = 0;
    ui::RaiseListener listener;
    ASSERT_TRUE(listener.Listen(path, [&] { ++raised; }));

    EXPECT_TRUE(ui::RequestRaise(path, 2000));
    // Pumps at most 200 times and stops as soon as the callback has run, so the count checked
    // below shows exactly one delivery.
    for (int i = 0; i < 200 && raised == 0; ++i)
        ui::PumpMessages(nullptr);
    EXPECT_EQ(raised, 1);
}

TEST(RaiseSignal, NobodyListening)
{
    kvtest::TempDir dir;
    EXPECT_FALSE(ui::RequestRaise(dir / "none.front", 200));
}

TEST(RaiseSignal, StaleSocketOfAnEndedInstanceIsReplaced)
{
    kvtest::TempDir dir;
    const std::string path = dir / "starter.front";
    {
        ui::RaiseListener first;
        ASSERT_TRUE(first.Listen(path, [] {}));
    }
    kvtest::WriteFile(path, "");  // left behind as if the process had died
    int raised = 0;
    ui::RaiseListener second;
    ASSERT_TRUE(second.Listen(path, [&] { ++raised; }));
    EXPECT_TRUE(ui::RequestRaise(path, 2000));
    for (int i = 0; i < 200 && raised == 0; ++i)
        ui::PumpMessages(nullptr);
    EXPECT_EQ(raised, 1);
}
