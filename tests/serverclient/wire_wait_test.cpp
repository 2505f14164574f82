// The wait for an answer on the virtual clock: the wait cursor after one second,
// the dialog after 120 seconds (with its log entry) or at once on a wait notice,
// Cancel offered after 420 seconds, and the question whether to end the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/callcode/guards.h"
#include "base/messages/message.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"
#include "wire_fixture.h"
#include "wire_peer.h"

using namespace wiretest;
using wirepeer::VirtualClock;

namespace {

const char* const kTse = "Die TSE wird initialisiert (Selbstdiagnose, Ausführung ca. 1 Minute)";

struct Event {
    std::string was;  // "open", "cancel", "reset", "close"
    int64_t ms = 0;   // on the virtual clock, from the start of the test
    std::string zeile1, zeile2;
    bool cursor = false;  // the wait cursor was on
};

// Records what the client does with its wait dialog; presses Cancel as soon as
// it is offered when told so.
class RecordingDisplay : public WaitDisplay {
public:
    explicit RecordingDisplay(int64_t t0) : t0_(t0), installed_(this) {}

    bool Open(const char* l1, const char* l2) override
    {
        Add({"open", 0, l1 ? l1 : "", l2 ? l2 : "<null>", Messages().waitCursorBusy != 0});
        ++offen;
        return true;
    }
    void ShowCancel() override
    {
        Add(Event{"cancel", 0, "", "", false});
        if (drueckeAbbruch)
            gedrueckt = true;
        else
            antworten = true;
    }
    bool CancelPressed() override { return gedrueckt; }
    void ResetCancel() override
    {
        Add(Event{"reset", 0, "", "", false});
        gedrueckt = false;
        antworten = true;
    }
    void Close() override
    {
        Add(Event{"close", 0, "", "", false});
        --offen;
    }

    std::vector<std::string> Sequence() const
    {
        std::vector<std::string> out;
        for (const Event& e : ereignisse)
            out.push_back(e.was);
        return out;
    }
    const Event* Find(const std::string& was) const
    {
        for (const Event& e : ereignisse)
            if (e.was == was)
                return &e;
        return nullptr;
    }

    std::vector<Event> ereignisse;
    int offen = 0;
    bool drueckeAbbruch = false;
    bool gedrueckt = false;
    std::atomic<bool> antworten{false};  // the peer may answer now

private:
    void Add(Event e)
    {
        e.ms = VirtualClock::Ms() - t0_;
        if (e.was != "open")
            e.cursor = Messages().waitCursorBusy != 0;
        ereignisse.push_back(std::move(e));
    }
    int64_t t0_;
    ScopedWaitDisplay installed_;
};

// Waits (real time, bounded) until the flag is set or the test is over.
bool AwaitFlagOrEnd(const std::atomic<bool>& flag, const std::atomic<bool>& ende)
{
    for (int i = 0; i < 2000 && !flag && !ende; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

class WaitTest : public WireTest {
protected:
    void TearDown() override
    {
        ende = true;
        WireTest::TearDown();
    }
    std::atomic<bool> ende{false};
    const uint64_t chain = DB_GiveCode(31017);
};

}  // namespace

TEST_F(WaitTest, SlowAnswerShowsCursorThenDialogAt120sWithLogEntryThenCancelAt420s)
{
    Bytes logEntry;
    std::unique_ptr<RecordingDisplay> anzeige;
    std::atomic<bool> bereit{false};
    TestPeer peer([&](PeerConn& c, int) {
        c.ReadPacket();
        logEntry = c.ReadPacket();  // sent when the dialog opens
        AwaitFlagOrEnd(bereit, ende);
        if (!AwaitFlagOrEnd(anzeige->antworten, ende))
            return;
        c.Write(MakePacket(17, 0, {5, 6, 7}));
    });
    Connect(peer.port());
    VirtualClock clock;
    anzeige = std::make_unique<RecordingDisplay>(VirtualClock::Ms());
    bereit = true;
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
    EXPECT_EQ(ServerClient().ServerModus, 0);
    ASSERT_EQ(Server_WarteAufAntwort(0, 1, 17, chain), 35u);

    EXPECT_EQ(anzeige->Sequence(), (std::vector<std::string>{"open", "cancel", "close"}));
    const Event* open = anzeige->Find("open");
    ASSERT_NE(open, nullptr);
    EXPECT_GE(open->ms, 120'000);
    EXPECT_LT(open->ms, 121'000);
    const std::string zeile = std::string("Tabelle öffnen, CC=") + DB_CallCodeText(chain);
    EXPECT_EQ(open->zeile1, zeile);
    EXPECT_EQ(open->zeile2, "<null>");
    EXPECT_TRUE(open->cursor);
    const Event* cancel = anzeige->Find("cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_GE(cancel->ms, 420'000);
    EXPECT_LT(cancel->ms, 421'000);
    EXPECT_EQ(anzeige->offen, 0);
    EXPECT_EQ(Messages().waitCursorBusy, 0);  // restored at the end

    // The log entry of the long wait, with the server mode switched on for it.
    EXPECT_EQ(ServerClient().ServerModus, 1);
    ASSERT_EQ(logEntry.size(), 1051u);
    EXPECT_EQ(logEntry[22], 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&logEntry[51])),
              "Warte auf Antwort vom Datenbankserver: " + zeile);
}

// A wait inside a server call that keeps the connection status at 1 (a table
// access) still sends its log entry at 120 s: a stuck wait reaches the
// server's log.
TEST_F(WaitTest, TheLogEntryOfALongWaitGoesOutWhileTheCallKeepsTheStatusAtOne)
{
    Bytes logEntry;
    std::unique_ptr<RecordingDisplay> anzeige;
    std::atomic<bool> bereit{false};
    TestPeer peer([&](PeerConn& c, int) {
        c.ReadPacket();
        logEntry = c.ReadPacket();
        AwaitFlagOrEnd(bereit, ende);
        c.Write(MakePacket(17, 0, {5, 6, 7}));
    });
    Connect(peer.port());
    VirtualClock clock;
    anzeige = std::make_unique<RecordingDisplay>(VirtualClock::Ms());
    bereit = true;
    Bytes req = Request(17, 4);
    CByteSetObj status(&ServerClient().Verbindungsstatus, 1);
    ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 1, 17, chain), 35u);
    ASSERT_EQ(logEntry.size(), 1051u);
    EXPECT_EQ(logEntry[22], 30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&logEntry[51])),
              std::string("Warte auf Antwort vom Datenbankserver: Tabelle öffnen, CC=") + DB_CallCodeText(chain));
}

TEST_F(WaitTest, WaitNoticeOpensTheDialogAtOnceAndCodeZeroAddsTheTseLine)
{
    struct Case {
        uint8_t code;
        const char* zeile2;
    } cases[] = {{0, kTse}, {3, "<null>"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.code));
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        ServerClient().ServerModus = 0;
        std::unique_ptr<RecordingDisplay> anzeige;
        std::atomic<bool> bereit{false};
        uint8_t naechsterBefehl = 0;
        {
            TestPeer peer([&](PeerConn& c, int) {
                c.HoldClock();  // the notice follows the request at once on the client's clock
                c.ReadPacket();
                c.Write(MakePacket(kTypeWaitNotice, 0, {}, k.code));
                c.ReleaseClock();
                AwaitFlagOrEnd(bereit, ende);
                for (int i = 0; i < 2000 && !ende && anzeige->ereignisse.empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                c.Write(MakePacket(17, 1, {9}));
                Bytes next = c.ReadPacket();  // a log entry would come before this request
                if (!next.empty())
                    naechsterBefehl = next[22];
            });
            Connect(peer.port());
            VirtualClock clock;
            anzeige = std::make_unique<RecordingDisplay>(VirtualClock::Ms());
            bereit = true;
            Bytes req = Request(12, 4);
            ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
            ASSERT_EQ(Server_WarteAufAntwort(0, 1, 17, chain), 33u);
            const Event* open = anzeige->Find("open");
            ASSERT_NE(open, nullptr);
            EXPECT_LT(open->ms, 60'000);  // as soon as the notice arrives, long before the 120 s of a plain wait
            // (the virtual clock runs 100 ms a pass, so a busy machine adds seconds)
            EXPECT_EQ(open->zeile1, std::string("Tabelle öffnen, CC=") + DB_CallCodeText(chain));
            EXPECT_EQ(open->zeile2, k.zeile2);
            Bytes probe = Request(13, 1);
            ASSERT_EQ(Server_SendePaket(0, 0, probe.data()), SendStatus::kSent);
        }                                // the peer has read the probe
        EXPECT_EQ(naechsterBefehl, 13);  // no log entry in between
        EXPECT_EQ(ServerClient().ServerModus, 0);
    }
}

TEST_F(WaitTest, CommandWithoutNameShowsOnlyTheCallCode)
{
    std::unique_ptr<RecordingDisplay> anzeige;
    std::atomic<bool> bereit{false};
    TestPeer peer([&](PeerConn& c, int) {
        c.HoldClock();  // the notice follows the request at once on the client's clock
        c.ReadPacket();
        c.Write(MakePacket(kTypeWaitNotice, 0, {}, 1));
        c.ReleaseClock();
        AwaitFlagOrEnd(bereit, ende);
        for (int i = 0; i < 2000 && !ende && anzeige->ereignisse.empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.Write(MakePacket(kCmdDataStream, 1, {1}));
    });
    Connect(peer.port());
    VirtualClock clock;
    anzeige = std::make_unique<RecordingDisplay>(VirtualClock::Ms());
    bereit = true;
    Bytes req = Request(kCmdDataStream, 4);
    ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 1, kCmdDataStream, chain), 33u);
    ASSERT_NE(anzeige->Find("open"), nullptr);
    EXPECT_EQ(anzeige->Find("open")->zeile1, std::string("CC=") + DB_CallCodeText(chain));
}

TEST_F(WaitTest, LevelZeroWaitsWithoutCursorOrDialog)
{
    std::atomic<bool> bereit{false};
    std::atomic<int64_t> t0{0};
    TestPeer peer([&](PeerConn& c, int) {
        c.ReadPacket();
        AwaitFlagOrEnd(bereit, ende);
        // Let the wait run past every threshold before the answer comes.
        for (int i = 0; i < 10000 && !ende && VirtualClock::Ms() - t0 < 500'000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.Write(MakePacket(17, 0, {1}));
    });
    Connect(peer.port());
    VirtualClock clock;
    RecordingDisplay anzeige(VirtualClock::Ms());
    ScriptedBoxes boxes;  // no box
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    t0 = VirtualClock::Ms();
    bereit = true;
    ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, chain), 33u);
    EXPECT_GE(VirtualClock::Ms() - t0, 500'000);
    EXPECT_TRUE(anzeige.ereignisse.empty());
    EXPECT_EQ(Messages().waitCursorBusy, 0);
    EXPECT_EQ(ServerClient().ServerModus, 0);
}

TEST_F(WaitTest, CancelAskedNoGoesOnYesEndsTheProgram)
{
    for (bool ja : {false, true}) {
        SCOPED_TRACE(ja);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        std::unique_ptr<RecordingDisplay> anzeige;
        std::atomic<bool> bereit{false};
        std::atomic<bool> fertig{false};
        TestPeer peer([&](PeerConn& c, int) {
            c.HoldClock();  // the notice follows the request at once on the client's clock
            c.ReadPacket();
            c.Write(MakePacket(kTypeWaitNotice, 0, {}, 2));
            c.ReleaseClock();
            AwaitFlagOrEnd(bereit, fertig);
            if (!AwaitFlagOrEnd(anzeige->antworten, fertig))
                return;
            c.Write(MakePacket(17, 1, {4}));
        });
        Connect(peer.port());
        {
            VirtualClock clock;
            anzeige = std::make_unique<RecordingDisplay>(VirtualClock::Ms());
            anzeige->drueckeAbbruch = true;
            bereit = true;
            std::optional<uint32_t> r;
            EXPECT_EQ(WaitWithCancelQuestion(ja, chain, r), ja);
            if (ja) {
                EXPECT_EQ(anzeige->Sequence(), (std::vector<std::string>{"open", "cancel", "close"}));
                // Ended without logging off: the channel is still there.
                EXPECT_NE(ServerClient().channels[0].Socket, platform::kInvalidSocket);
            } else {
                EXPECT_EQ(r, 33u);
                EXPECT_EQ(anzeige->Sequence(), (std::vector<std::string>{"open", "cancel", "reset", "close"}));
                EXPECT_FALSE(anzeige->gedrueckt);
            }
            EXPECT_EQ(anzeige->offen, 0);
        }
        fertig = true;
        for (auto& ch : ServerClient().channels)
            ch.Close();
    }
}
