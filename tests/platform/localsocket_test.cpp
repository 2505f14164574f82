/*
 * Tests LocalListener, which binds a local socket at a path and counts the messages that begin
 * with a prefix through TakeMessages, and LocalSend, which sends one message to such a path.
 * Listen replaces whatever is left at the path, and Close removes the socket file, except when
 * another listener has taken the path over.
 */
#include "platform/network/localsocket.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/tempdir.h"

using namespace platform;

TEST(LocalSocket, MessagesReachTheListenerAndOnlyThoseWithThePrefixCount)
{
    kvtest::TempDir dir;
    const std::string path = dir / "x.front";
    LocalListener listener;
    ASSERT_TRUE(listener.Listen(path));
    // The second argument limits how long TakeMessages waits; with nothing sent, it returns 0
    // without blocking.
    EXPECT_EQ(listener.TakeMessages("raise", 50), 0);  // nobody waits: no blocking

    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // With the permission bits at 0600, only the owning user can connect.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // only the owner may connect

    EXPECT_TRUE(LocalSend(path, "raise\n", 1000));
    EXPECT_TRUE(LocalSend(path, "rai", 1000));  // too short
    EXPECT_TRUE(LocalSend(path, "other\n", 1000));
    EXPECT_TRUE(LocalSend(path, "raise", 1000));
    // Of the four messages, "raise\n" and "raise" begin with the prefix: 2. "rai" is shorter than
    // the prefix and "other\n" differs. Counted messages are consumed, so the next call gives 0.
    EXPECT_EQ(listener.TakeMessages("raise", 200), 2);
    EXPECT_EQ(listener.TakeMessages("raise", 200), 0);

    listener.Close();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(LocalSend(path, "raise\n", 200));
}

TEST(LocalSocket, WhatIsLeftAtThePathIsReplacedAndAnotherListenersSocketIsKept)
{
    kvtest::TempDir dir;
    const std::string path = dir / "x.front";
    // A plain file left at the path must not stop the first Listen.
    kvtest::WriteFile(path, "left behind");
    LocalListener first;
    ASSERT_TRUE(first.Listen(path));
    // A second listener takes the path over; the first one's close leaves the
    // second one's socket alone.
    LocalListener second;
    ASSERT_TRUE(second.Listen(path));
    // Closing first must not remove the socket file that now belongs to second, so the send still
    // reaches second.
    first.Close();
    EXPECT_TRUE(LocalSend(path, "raise\n", 1000));
    EXPECT_EQ(second.TakeMessages("raise", 200), 1);

    LocalListener bad;
    // A 200-character file name is longer than a Unix socket address can hold, so Listen fails and
    // the listener is left not listening.
    EXPECT_FALSE(bad.Listen(dir / std::string(200, 'n')));
    EXPECT_FALSE(bad.IsListening());
    EXPECT_FALSE(LocalSend(dir / "nobody", "raise\n", 100));
}
