// The receive's wait for the rest of a packet: it sleeps on the socket until bytes
// arrive, reads only then, and pumps the window events at its interval. A packet
// cut or stalled half-way ends with the receive error and its number; window
// events are dispatched while the pieces of a packet trickle in.
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"
#include "wire_fixture.h"

using namespace wiretest;
using wirepeer::VirtualClock;

namespace {

// Waits (real time, bounded) until the flag is set.
bool AwaitFlag(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 2000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

const QEvent::Type kPacketTick = static_cast<QEvent::Type>(QEvent::User + 41);

// Notes on the application's thread that a posted event was dispatched.
class TickReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kPacketTick)
            return QObject::event(e);
        seen = true;
        return true;
    }
    std::atomic<bool> seen{false};
};

}  // namespace

// Half an answer arrives, then the peer closes the connection or says nothing
// more. Without a connection to rebuild, the receive gives its error box with
// the number of a reset or of a time-out, the latter once the stall limit has
// passed on the client's clock.
TEST_F(WireTest, APacketCutOrStalledHalfWayEndsTheReceiveWithItsError)
{
    const struct {
        const char* name;
        bool cut;
        const char* box;
    } cases[] = {
        {"cut", true, "Windows meldet einen Fehler beim Empfang eines Datenpaketes, Fehler Nr.10054"},
        {"stall", false, "Windows meldet einen Fehler beim Empfang eines Datenpaketes, Fehler Nr.10060"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        std::atomic<bool> halfSent{false}, ende{false};
        TestPeer peer([&](PeerConn& pc, int) {
            pc.ReadPacket();
            const Bytes a = MakePacket(17, 0, Bytes(3000, 6));
            pc.Write(a.data(), a.size() / 2);
            halfSent = true;
            if (c.cut)
                pc.Close();
            else
                AwaitFlag(ende);
        });
        Connect(peer.port());
        CClientSocket& ch = ServerClient().channels[0];
        Bytes req = Request(17, 4);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
        ASSERT_TRUE(AwaitFlag(halfSent));
        ASSERT_EQ(platform::SocketWait(ch.Socket, platform::kSocketReadable, std::chrono::seconds(10)),
                  platform::kSocketReadable);
        ch.Verbunden = 0;  // nothing to rebuild: the failure itself is told
        VirtualClock clock;
        const int64_t t0 = VirtualClock::Ms();
        ScriptedBoxes boxes;
        boxes.ExpectContaining(c.box, ui::IDOK);
        CStr1000 msg;
        EXPECT_EQ(ch.Receive(1, &msg), ReceiveStatus::kFailed);
        EXPECT_NE(std::string(msg.GetText()).find(c.box), std::string::npos) << msg.GetText();
        if (!c.cut) {
            EXPECT_GT(VirtualClock::Ms() - t0, int64_t(ServerClient().limits.receiveStallMs));
        }
        boxes.Verify();
        ende = true;
        ch.Close();
    }
}

// While an answer arrives in pieces, the window events keep being dispatched:
// the peer sends the rest only once an event it posted after the first piece was
// dispatched on the application's thread.
TEST_F(WireTest, WindowEventsAreDispatchedWhileAnAnswerArrivesInPieces)
{
    for (const size_t first : {size_t(20), size_t(32), size_t(1500)}) {
        SCOPED_TRACE(first);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        TickReceiver receiver;
        std::atomic<bool> seenBeforeRest{false};
        TestPeer peer([&](PeerConn& pc, int) {
            pc.ReadPacket();
            const Bytes a = MakePacket(17, 0, Bytes(3000, 6));
            pc.Write(a.data(), first);
            QCoreApplication::postEvent(&receiver, new QEvent(kPacketTick));
            seenBeforeRest = AwaitFlag(receiver.seen);
            pc.Write(a.data() + first, a.size() - first);
        });
        Connect(peer.port());
        Bytes req = Request(17, 4);
        ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
        ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 3032u);
        EXPECT_TRUE(seenBeforeRest);
        EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[32 + 2999], 6);
        ServerClient().channels[0].Close();
    }
}
