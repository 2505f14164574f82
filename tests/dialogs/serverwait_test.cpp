// The server client's wait dialog over CWartenDlg, offscreen: opened by a slow
// answer after 120 seconds on the virtual clock, or at once by a wait notice,
// Cancel offered after 420 seconds, pressed by a real click and answered through
// the scripted question box.
#include "dialogs/serverwait.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/services/waitdialoghook.h"
#include "serverclient/wire_fixture.h"
#include "serverclient/wire_peer.h"
#include "support/scripted_boxes.h"
#include "support/widget_access.h"
#include "ui/app/message_pump.h"
#include "ui/boxes/message_box.h"

using namespace dialogs;

using namespace wiretest;
using wirepeer::VirtualClock;

namespace {

// The Qt pump that also looks at the server wait dialog each time, the way a
// user would: it notes what it shows and clicks Cancel once it is offered.
class WatchingPump : public ui::MessagePump {
public:
    explicit WatchingPump(ServerWarteDialog& d) : dialog_(d) { before_ = ui::SetMessagePump(this); }
    ~WatchingPump() override { ui::SetMessagePump(before_); }

    bool Pump(uint8_t* dispatched) override
    {
        const bool ok = qt_.Pump(dispatched);
        CWartenDlg* dlg = dialog_.Dialog();
        if (dlg == nullptr)
            return ok;
        if (firstSeenMs < 0) {
            firstSeenMs = VirtualClock::Ms() - t0;
            templateId = dlg->TemplateId();
            textLine = dlg->GetItemText(kWaitTextLine);
            withProgress = dlg->withProgress;
            withCounter = dlg->withCounter;
        }
        const std::string l1 = dlg->GetItemText(kWaitLine1);
        if (lines1.empty() || lines1.back() != l1)
            lines1.push_back(l1);
        line2 = dlg->GetItemText(kWaitLine2);
        ui::Control* cancel = dlg->Item(kWaitCancel);
        if (cancelSeenMs < 0 && cancel->IsVisible() && cancel->IsEnabled()) {
            cancelSeenMs = VirtualClock::Ms() - t0;
            if (clickCancel)
                static_cast<QAbstractButton*>(ui::WidgetForTests(*cancel))->click();
            else
                answerNow = true;
        }
        if (cancelSeenMs >= 0 && clickCancel && !dlg->cancelPressed && !answerNow)
            answerNow = true;  // the question was answered no and the flag cleared
        return ok;
    }

    int64_t t0 = 0;
    int64_t firstSeenMs = -1;
    int64_t cancelSeenMs = -1;
    int templateId = 0;
    std::string textLine, line2;
    std::vector<std::string> lines1;
    int withProgress = -1, withCounter = -1;
    bool clickCancel = false;
    std::atomic<bool> answerNow{false};

private:
    ServerWarteDialog& dialog_;
    ui::QtMessagePump qt_;
    ui::MessagePump* before_ = nullptr;
};

bool AwaitFlag(const std::atomic<bool>& flag, const std::atomic<bool>& ende)
{
    for (int i = 0; i < 2000 && !flag && !ende; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

class ServerWaitDialogTest : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        ResetWaitDialogGlobals();
        dialog = &InstallServerWaitDialog();
    }
    void TearDown() override
    {
        ende = true;
        UninstallServerWaitDialog();
        ResetWaitDialogGlobals();
        WireTest::TearDown();
    }
    ServerWarteDialog* dialog = nullptr;
    std::atomic<bool> ende{false};
    const uint64_t chain = DB_GiveCode(31018);
};

}  // namespace

TEST_F(ServerWaitDialogTest, SlowAnswerOpensTheDialogAfter120sAndOffersCancelAfter420s)
{
    std::unique_ptr<WatchingPump> pump;
    std::atomic<bool> bereit{false};
    TestPeer peer([&](PeerConn& c, int) {
        c.ReadPacket();
        c.ReadPacket();  // the log entry of the long wait
        AwaitFlag(bereit, ende);
        if (AwaitFlag(pump->answerNow, ende))
            c.Write(MakePacket(17, 0, {1, 2}));
    });
    Connect(peer.port());
    VirtualClock clock;
    pump = std::make_unique<WatchingPump>(*dialog);
    pump->t0 = VirtualClock::Ms();
    bereit = true;
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 1, 17, chain), 34u);

    EXPECT_GE(pump->firstSeenMs, 120'000);
    EXPECT_LT(pump->firstSeenMs, 121'000);
    EXPECT_EQ(pump->templateId, kDlgWaitServerAnswer);
    EXPECT_EQ(pump->textLine, "Warte auf Antwort vom Datenbankserver");
    EXPECT_EQ(pump->withProgress, 0);
    EXPECT_EQ(pump->withCounter, 0);
    EXPECT_EQ(pump->lines1, (std::vector<std::string>{std::string("Tabelle öffnen, CC=") + DB_CallCodeText(chain)}));
    EXPECT_EQ(pump->line2, "");
    EXPECT_GE(pump->cancelSeenMs, 420'000);
    EXPECT_LT(pump->cancelSeenMs, 421'000);
    // Closed on the way out.
    EXPECT_EQ(dialog->Offen(), 0);
    EXPECT_EQ(CWartenDlg::Current(), nullptr);
}

TEST_F(ServerWaitDialogTest, WaitNoticeWithCodeZeroOpensAtOnceWithTheTseLine)
{
    std::unique_ptr<WatchingPump> pump;
    std::atomic<bool> bereit{false};
    TestPeer peer([&](PeerConn& c, int) {
        c.HoldClock();  // the notice follows the request at once on the client's clock
        c.ReadPacket();
        c.Write(MakePacket(kTypeWaitNotice, 0, {}, 0));
        c.ReleaseClock();
        AwaitFlag(bereit, ende);
        for (int i = 0; i < 2000 && !ende && pump->firstSeenMs < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.Write(MakePacket(17, 1, {3}));
    });
    Connect(peer.port());
    VirtualClock clock;
    pump = std::make_unique<WatchingPump>(*dialog);
    pump->t0 = VirtualClock::Ms();
    bereit = true;
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 1, 17, chain), 33u);
    EXPECT_GE(pump->firstSeenMs, 0);
    EXPECT_LT(pump->firstSeenMs, 60'000);  // as soon as the notice arrives, long before the 120 s of a plain wait
    // (the virtual clock runs 100 ms a pass, so a busy machine adds seconds)
    EXPECT_EQ(pump->line2, "Die TSE wird initialisiert (Selbstdiagnose, Ausführung ca. 1 Minute)");
    EXPECT_LT(pump->cancelSeenMs, 0);
    EXPECT_EQ(dialog->Offen(), 0);
}

TEST_F(ServerWaitDialogTest, CancelAsksWhetherToEndNoWaitsOnYesEnds)
{
    for (bool ja : {false, true}) {
        SCOPED_TRACE(ja);
        Server_InitSockets();
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
        std::unique_ptr<WatchingPump> pump;
        std::atomic<bool> bereit{false}, fertig{false};
        TestPeer peer([&](PeerConn& c, int) {
            c.HoldClock();  // the notice follows the request at once on the client's clock
            c.ReadPacket();
            c.Write(MakePacket(kTypeWaitNotice, 0, {}, 1));
            c.ReleaseClock();
            AwaitFlag(bereit, fertig);
            if (AwaitFlag(pump->answerNow, fertig))
                c.Write(MakePacket(17, 1, {4}));
        });
        Connect(peer.port());
        {
            VirtualClock clock;
            pump = std::make_unique<WatchingPump>(*dialog);
            pump->t0 = VirtualClock::Ms();
            pump->clickCancel = true;
            bereit = true;
            std::optional<uint32_t> r;
            EXPECT_EQ(WaitWithCancelQuestion(ja, chain, r), ja);
            if (!ja) {
                EXPECT_EQ(r, 33u);
            }
            EXPECT_GE(pump->cancelSeenMs, 420'000);
            // The dialog is gone either way.
            EXPECT_EQ(dialog->Offen(), 0);
            EXPECT_EQ(CWartenDlg::Current(), nullptr);
        }
        fertig = true;
        for (auto& ch : ServerClient().channels)
            ch.Close();
    }
}

TEST_F(ServerWaitDialogTest, ReconnectShowsItsOwnLineAndClosesItsDialog)
{
    TestPeer peer(
        [&](PeerConn& c, int index) {
            if (index == 0) {
                c.ReadPacket();
                c.Close();
                return;
            }
            c.ReadPacket();  // the reconnect request
            c.Write(MakePacket(0, 0, Bytes(2088, 0)));
            c.Write(MakePacket(17, 1, {6}));
        },
        2);
    Connect(peer.port());
    WatchingPump pump(*dialog);
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 1, 17, chain), 33u);
    ASSERT_FALSE(pump.lines1.empty());
    EXPECT_EQ(pump.lines1.front(), "Verbindungswiederaufbau nach Unterbrechung...");
    EXPECT_EQ(dialog->Offen(), 0);
    EXPECT_EQ(CWartenDlg::Current(), nullptr);
}

TEST(ServerWaitDialogInstall, InstallPutsTheAdapterInPlaceAndUninstallTakesItBack)
{
    ServerWarteDialog& d = InstallServerWaitDialog();
    EXPECT_EQ(SetWaitDisplay(&d), &d);  // it was the installed one
    UninstallServerWaitDialog();
    EXPECT_EQ(SetWaitDisplay(nullptr), nullptr);  // back to the default
}
