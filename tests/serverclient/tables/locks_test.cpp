// Record locks through the scripted server and the wait for something in use:
// the lock's results, the holder fields, the dialog text, the wait's end by
// the server's answer, by a confirmed cancel and by a grant that crossed the
// cancel.
#include "serverclient/tables/locks.h"

#include <gtest/gtest.h>

#include "access_fixture.h"
#include "serverclient/cancelling_display.h"

using namespace accesstest;
using serverclienttest::CancellingDisplay;
using storage::InUseInfo;

namespace {

Bytes LockAnswer(uint8_t code, const storage::InUseInfo& inUse, size_t size = 112)
{
    Bytes payload(size - 32, 0);
    std::memcpy(payload.data(), inUse.bytes, std::min<size_t>(storage::InUseInfo::kSize, payload.size()));
    return MakePacket(12, 0, payload, code);
}

storage::InUseInfo Holder()
{
    storage::InUseInfo h;
    storage::InUseInfo::kReason.Store(h.bytes, 6);
    storage::InUseInfo::kChain.Store(h.bytes, 0x0102030405060708ull);
    storage::InUseInfo::kComputerNr.Store(h.bytes, 17);
    std::memcpy(h.bytes + storage::InUseInfo::kComputerName.offset, "KASSE\x07\x1b", 7);
    storage::InUseInfo::kSessionNr.Store(h.bytes, 3);
    storage::InUseInfo::kUserNr.Store(h.bytes, 4);
    std::memset(h.bytes + storage::InUseInfo::kUserName.offset, 'M', 30);  // no terminating zero
    return h;
}

struct LockCase {
    uint8_t code;
    size_t size;
    uint16_t result;
};

class Lock : public AccessTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(Lock, TheAnswerGivesTheResultAndTheHolderFields)
{
    Bytes request;
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        request = s.Read();
        s.SendRaw(LockAnswer(GetParam().code, Holder(), GetParam().size), Server::Block(request));
        s.Read();
    });
    Connect(peer.port());
    SperrInhaberFelder holder;
    holder.userNr = 999;
    ScriptedBoxes boxes;
    boxes.SetUnexpectedAnswer(ui::IDOK);
    ServerClient().channels[0].LogoffRunning = 1;
    uint16_t result = 0;
    try {
        result = Server_SatzSperre(7, 123456, &holder, 0);
    } catch (const ExitCalled&) {
        result = 180;  // a short answer may also end the wait as bad data
    }
    ServerClient().channels[0].LogoffRunning = 0;
    EXPECT_EQ(result, GetParam().result);
    ASSERT_EQ(request.size(), 38u);
    EXPECT_EQ(request[22], 12);
    EXPECT_EQ(platform::LoadLE16(&request[32]), 7);
    EXPECT_EQ(platform::LoadLE32(&request[34]), 123456u);
    if (result == 2) {
        EXPECT_EQ(holder.reason, 6u);
        EXPECT_EQ(holder.chain, 0x0102030405060708ull);
        EXPECT_EQ(holder.table, 7);
        EXPECT_EQ(holder.computerNr, 17);
        EXPECT_EQ(std::string(holder.computerName, 7), "KASSE??");
        EXPECT_EQ(holder.userNr, 4);
        EXPECT_EQ(std::string(holder.userName, 30), std::string(30, 'M'));
    } else {
        EXPECT_EQ(holder.userNr, 0);  // the whole record was cleared
        EXPECT_EQ(holder.computerName[0], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, Lock,
                         ::testing::Values(LockCase{1, 112, 1}, LockCase{2, 112, 2}, LockCase{3, 112, 578},
                                           LockCase{9, 112, 9}, LockCase{2, 111, 180}));

TEST_F(AccessTest, LockAndReleaseWithoutConnectionAreNotSent)
{
    EXPECT_EQ(Server_SatzSperre(7, 1, nullptr, 0), 179);
    EXPECT_EQ(Server_SatzFreigabe(7, 1), 179);
}

TEST_F(AccessTest, ReleaseSendsItsRequestAndAwaitsNothing)
{
    Bytes request;
    TestPeer peer([&](PeerConn& c, int) { request = Server(c).Read(); });
    Connect(peer.port());
    EXPECT_EQ(Server_SatzFreigabe(8, 77), 1);
    ServerClient().channels[0].Close();
    while (request.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(request.size(), 38u);
    EXPECT_EQ(request[22], 13);
    EXPECT_EQ(platform::LoadLE16(&request[32]), 8);
    EXPECT_EQ(platform::LoadLE32(&request[34]), 77u);
}

// ---- The dialog text ------------------------------------------------------------

TEST(LockWaitText, HolderKindReasonAndChains)
{
    const storage::InUseInfo h = Holder();
    const std::string t = serverclient::LockWaitText(1, "Die Datei: 'Kunden", h, 0);
    EXPECT_EQ(t,
              "Die Datei: 'Kunden'\n\nwird zur Zeit verwendet von:\n\nRechner Nr. 17 (3) 'KASSE?"
              "?'\nBenutzer Nr. 004 '" +
                  std::string(30, 'M') +
                  "'\n\nEin Datensatz ist zur Bearbeitung geöffnet.\n\nEs wird eine Inventur bearbeitet.");
    storage::InUseInfo none;
    EXPECT_EQ(serverclient::LockWaitText(0, "X", none, 0), "X\n\nInfo-Code=0");
    EXPECT_EQ(serverclient::LockWaitText(2, "", none, 0),
              "\n\nDer aktuelle Vorgang der technischen Sicherheitseinrichtung (TSE) wird bearbeitet. Bitte haben Sie "
              "etwas Geduld.\n\nInfo-Code=0");
    EXPECT_NE(serverclient::LockWaitText(0, "X", h, 5).find("(CC-Aufruf="), std::string::npos);
    storage::InUseInfo big;
    storage::InUseInfo::kReason.Store(big.bytes, 0x1000 + 1);
    EXPECT_EQ(serverclient::ReasonText(0x1001), "Der Datenbankserver wurde neu gestartet.");
    EXPECT_EQ(serverclient::ReasonText(0x1FF), "Info-Code=511");
}

// ---- The wait -----------------------------------------------------------------------

// An access finds table 5 in use (result 7), waits, and gets the grant.
TEST_F(AccessTest, InUseWaitsUntilTheGrant)
{
    wirepeer::VirtualClock clock(1);
    const storage::InUseInfo h = Holder();
    TestPeer peer([&](PeerConn& c, int) {
        Server s(c);
        Bytes r = s.Read();
        s.SendRaw(AccessAnswer(3, 7, {5}, {}, 0, false, &h), Server::Block(r));
        // The grant comes when the wait has run past its cursor (on the client's clock).
        const int64_t sent = wirepeer::VirtualClock::Ms();
        for (int i = 0; i < 100'000 && wirepeer::VirtualClock::Ms() - sent < 1'500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.SendRaw(AccessAnswer(3, 1, {5}, Pattern(100, 1)), Server::Block(r));
        s.Read();
    });
    Connect(peer.port());
    Group({5});
    CancellingDisplay display;
    ScopedWaitDisplay scoped(&display);
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), 1);
    EXPECT_EQ(ServerClient().DatenGesamt, 100u);
}

struct CancelCase {
    const char* name;
    bool crossed;  // the grant is on its way before the cancel's confirmation
    uint16_t result;
    uint32_t peerLagMs = 0;  // the peer is this slow to answer the cancel (a busy machine)
};

class CancelledWait : public AccessTest, public ::testing::WithParamInterface<CancelCase> {};

// With support-user mode the Cancel button comes with the dialog; the display
// presses it. The server confirms the cancel (2), or its grant crossed the
// cancel (1, and the confirmation that follows is not taken for the next
// request). A peer as slow as on a busy machine still answers within the
// client's limit on its clock.
TEST_P(CancelledWait, CancelEndsTheWaitAndNothingLateIsTakenLater)
{
    wirepeer::VirtualClock clock(1);
    serverclient::SetSupportUserMode(true);
    const storage::InUseInfo h = Holder();
    Bytes cancel, next;
    TestPeer peer([&](PeerConn& c, int) {
        // The client's wait after the cancel is bounded on its clock: the clock
        // stands still while the peer has the cancel to read or to answer.
        c.HoldClock();
        Server s(c);
        Bytes r = s.Read();
        s.SendRaw(AccessAnswer(3, 6, {5}, {}, 0, false, &h), Server::Block(r));
        // Log entries wait while the request is open; only the cancel counts.
        do
            cancel = s.Read();
        while (!cancel.empty() && cancel[22] != 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().peerLagMs));
        if (GetParam().crossed)
            s.SendRaw(AccessAnswer(3, 1, {5}, {}), Server::Block(r));
        s.Send(10, 1, Server::Block(cancel), {});
        next = s.Read();
        s.SendRaw(LockAnswer(1, storage::InUseInfo{}), Server::Block(next));
        s.Read();
    });
    Connect(peer.port());
    Group({5});
    CancellingDisplay display;
    ScopedWaitDisplay scoped(&display);
    EXPECT_EQ(Combined(Server_TabellenZugriff(3, 1, false, 0, *access, 0)), GetParam().result);
    serverclient::SetSupportUserMode(false);
    EXPECT_EQ(display.opened, 1);
    EXPECT_NE(display.text.find("Ein Datensatz ist zur Bearbeitung geöffnet."), std::string::npos);
    ASSERT_EQ(cancel.size(), 32u);
    EXPECT_EQ(cancel[22], 10);
    EXPECT_EQ(cancel[23], 1);
    // The next request gets its own answer, not the confirmation left behind.
    EXPECT_EQ(Server_SatzSperre(5, 1, nullptr, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, CancelledWait,
                         ::testing::Values(CancelCase{"Confirmed", false, 2}, CancelCase{"Crossed", true, 1},
                                           CancelCase{"ConfirmedByASlowPeer", false, 2, 300},
                                           CancelCase{"CrossedByASlowPeer", true, 1, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
