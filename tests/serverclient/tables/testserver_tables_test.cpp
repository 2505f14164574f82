// Table open and record locks against the test server's scripted answers,
// after a real login.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "serverclient/login_fixture.h"
#include "serverclient/tables/access.h"
#include "serverclient/tables/locks.h"

using namespace logintest;
using wirepeer::TestServer;

namespace {

// Fixture that starts the test server with the given knobs, points the login at its port and logs
// in for real; Logged then searches what the server wrote to its log.
class TablesOnTheTestServer : public LoginTest {
protected:
    // ASSERT_TRUE in a void helper only returns from Start, so a failed login leaves the test
    // running without a login.
    void Start(std::vector<std::string> knobs)
    {
        server = std::make_unique<TestServer>(knobs);
        PointAt(server->port());
        ASSERT_TRUE(LogIn());
    }
    // A substring match, so "OPEN code=1" also matches a longer logged line.
    bool Logged(const std::string& line) const
    {
        const auto lines = server->Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(line) != std::string::npos; });
    }
    std::unique_ptr<TestServer> server;
};

TEST_F(TablesOnTheTestServer, OpenGrantedNamesTheResultByte)
{
    Start({});
    uint8_t record[163] = {};
    std::memcpy(record + 3, "ARTIKEL", 7);
    // Preset to 7 so the test shows the call writes 0 on a granted open.
    uint32_t fileError = 7;
    uint8_t byte = 0;
    EXPECT_EQ(Server_OeffneTabelle(record, &fileError, &byte, 0), 1);
    EXPECT_EQ(fileError, 0u);
    EXPECT_EQ(byte, 0x5C);
    EXPECT_TRUE(Logged("OPEN code=1"));
}

TEST_F(TablesOnTheTestServer, OpenErrorShowsTheServersFileError)
{
    // The knob makes the server answer the open with code 5, which the client shows in a box.
    Start({"--open-code=5"});
    uint8_t record[163] = {};
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Beim Öffnen einer Tabelle ist ein Fehler aufgetreten", ui::IDOK);
    uint32_t fileError = 0;
    EXPECT_EQ(Server_OeffneTabelle(record, &fileError, nullptr, 0), 0);
    EXPECT_EQ(fileError, 0x2Au);
    boxes.Verify();
}

TEST_F(TablesOnTheTestServer, LockGrantedRefusedWithTheHolderAndReleased)
{
    // With this knob the lock comes back as 2 and fills the holder's table, computer and user.
    Start({"--lock-code=2"});
    SperrInhaberFelder holder;
    EXPECT_EQ(Server_SatzSperre(4, 99, &holder, 0), 2);
    EXPECT_EQ(holder.table, 4);
    EXPECT_EQ(holder.computerNr, 2);
    EXPECT_EQ(std::string(holder.computerName), "PC 2");
    EXPECT_EQ(holder.userNr, 3);
    EXPECT_EQ(std::string(holder.userName), "Anna");
    EXPECT_EQ(Server_SatzFreigabe(4, 99), 1);
    // The release is not answered; the next request gets its own answer.
    EXPECT_EQ(Server_SatzSperre(4, 100, nullptr, 0), 2);
    EXPECT_TRUE(Logged("LOCK table=4 record=99"));
    EXPECT_TRUE(Logged("RELEASE table=4 record=99"));
}

}  // namespace
