/*
 * Drives CWartenDlg wait dialogs and the CStartUpDlg splash window with a counting message pump
 * installed in place of the application's one. Each new wait dialog becomes the current one, and
 * the one it replaces is pushed on a global stack of at most four. Closing a dialog removes it
 * from that stack and, if it was current, brings back the newest one remembered. The tests also
 * cover how progress redraws are throttled by refreshStep, the cancel flag, disabling of the
 * parent, placement of the logo, the redraw hook and the common controls of every template. SetUp
 * and TearDown reset the globals and bitmap resources so that no test sees another's dialogs.
 */
#include "dialogs/wartendlg.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/services/waitdialoghook.h"
#include "support/widget_access.h"
#include "ui/app/message_pump.h"
#include "ui/controls/pages.h"

using namespace dialogs;

namespace {

// Counts pumps; answers as told.
class CountingPump : public ui::MessagePump {
public:
    // Delivers posted events so widget changes take effect, then returns the configured answer. An
    // answer of false makes the dialog's refresh report failure and skip its update, as the
    // failing-pump tests show.
    bool Pump(uint8_t*) override
    {
        ++calls;
        QCoreApplication::sendPostedEvents();
        return answer;
    }
    int calls = 0;
    bool answer = true;
};

class WaitDialogTest : public ::testing::Test {
protected:
    // Templates are registered before any dialog opens. The previous pump is kept in before_ so
    // that TearDown can put it back.
    void SetUp() override
    {
        RegisterWaitDialogTemplates();
        ResetWaitDialogGlobals();
        ResetBitmapResources();
        before_ = ui::SetMessagePump(&pump);
    }
    void TearDown() override
    {
        ui::SetMessagePump(before_);
        ResetWaitDialogGlobals();
        ResetBitmapResources();
    }

    // Logo id 0 means no logo and no logo picture, as the logo test shows. The flags choose
    // whether the progress bar and the counter are used.
    static std::unique_ptr<CWartenDlg> Open(ui::Dialog* parent = nullptr, bool bar = true, bool counter = true)
    {
        return std::make_unique<CWartenDlg>(kDlgWaitLoading, 0, bar, counter, parent);
    }
    // Copies the remembered dialogs from the global stack, oldest first.
    static std::vector<CWartenDlg*> Stack()
    {
        const WaitDialogGlobals& g = WaitDialogs();
        return {g.stack, g.stack + g.count};
    }

    CountingPump pump;

private:
    ui::MessagePump* before_ = nullptr;
};

}  // namespace

TEST_F(WaitDialogTest, OpeningShowsTheDialogMakesItCurrentAndPumps)
{
    auto a = Open();
    EXPECT_TRUE(a->open);
    EXPECT_TRUE(a->IsWindow());
    EXPECT_TRUE(a->IsVisible());
    EXPECT_EQ(a->GetItemText(kWaitTextLine), "Daten werden geladen...");
    EXPECT_EQ(CWartenDlg::Current(), a.get());
    // The first dialog has no predecessor, so nothing is remembered.
    EXPECT_TRUE(Stack().empty());
    EXPECT_GE(pump.calls, 1);
    // The Cancel button waits hidden and disabled until it is offered.
    EXPECT_FALSE(a->Item(kWaitCancel)->IsVisible());
    EXPECT_FALSE(a->Item(kWaitCancel)->IsEnabled());
}

TEST_F(WaitDialogTest, ClosedInReverseOrderTheEarlierOnesComeBack)
{
    auto a = Open(), b = Open(), c = Open();
    EXPECT_EQ(CWartenDlg::Current(), c.get());
    EXPECT_EQ(Stack(), (std::vector<CWartenDlg*>{a.get(), b.get()}));
    c.reset();
    EXPECT_EQ(CWartenDlg::Current(), b.get());
    b.reset();
    EXPECT_EQ(CWartenDlg::Current(), a.get());
    a.reset();
    EXPECT_EQ(CWartenDlg::Current(), nullptr);
    EXPECT_TRUE(Stack().empty());
}

TEST_F(WaitDialogTest, ClosedOutOfOrderTheCurrentPointerNeverNamesAClosedDialog)
{
    {
        auto a = Open(), b = Open(), c = Open();
        // Closing a remembered dialog drops it from the stack without touching the current
        // pointer.
        b.reset();  // a middle one
        EXPECT_EQ(CWartenDlg::Current(), c.get());
        EXPECT_EQ(Stack(), (std::vector<CWartenDlg*>{a.get()}));
        c.reset();
        EXPECT_EQ(CWartenDlg::Current(), a.get());
        a.reset();
        EXPECT_EQ(CWartenDlg::Current(), nullptr);
    }
    {
        auto a = Open(), b = Open();
        a.reset();  // the older one first
        EXPECT_EQ(CWartenDlg::Current(), b.get());
        EXPECT_TRUE(Stack().empty());
        b.reset();
        EXPECT_EQ(CWartenDlg::Current(), nullptr);
    }
}

TEST_F(WaitDialogTest, AtMostFourAreRememberedBeneathTheCurrentOne)
{
    std::vector<std::unique_ptr<CWartenDlg>> d;
    // After six opens the stack holds d0 to d3, and d4 was not kept because the stack was full
    // when d5 opened. Closing d5 pops d3. Closing d4 then changes nothing and leaves {d0, d1, d2},
    // size 3.
    for (int i = 0; i < 6; ++i)
        d.push_back(Open());
    EXPECT_EQ(CWartenDlg::Current(), d[5].get());
    EXPECT_EQ(Stack(), (std::vector<CWartenDlg*>{d[0].get(), d[1].get(), d[2].get(), d[3].get()}));
    // The newest one closes: the fourth-newest remembered comes back, not the
    // one opened just before it, which was not remembered.
    d[5].reset();
    EXPECT_EQ(CWartenDlg::Current(), d[3].get());
    // That one closing later changes nothing.
    d[4].reset();
    EXPECT_EQ(CWartenDlg::Current(), d[3].get());
    EXPECT_EQ(Stack().size(), 3u);
    for (int i = 3; i >= 0; --i) {
        d[i].reset();
        EXPECT_EQ(CWartenDlg::Current(), i > 0 ? d[i - 1].get() : nullptr);
    }
}

TEST_F(WaitDialogTest, TheOwningHolderClosesAndDeletesItsDialog)
{
    auto outer = Open();
    {
        // An empty holder tests false. It takes the raw dialog, forwards -> to it, and at the end
        // of the scope closes and deletes it, which makes outer current again.
        CWartenDlgPtr holder;
        EXPECT_FALSE(holder);
        holder.dlg = new CWartenDlg(kDlgWaitSending, 0, false, false, nullptr);
        EXPECT_EQ(CWartenDlg::Current(), holder.dlg);
        holder->SetText("x");
    }
    EXPECT_EQ(CWartenDlg::Current(), outer.get());
}

TEST_F(WaitDialogTest, ProgressIsRedrawnOnlyPastTheRefreshStep)
{
    auto w = Open();
    ui::ProgressBar* bar = w->Item<ui::ProgressBar>(kWaitProgressBar);
    auto counter = [&] { return w->GetItemText(kWaitCounterPosition); };

    // 100 steps: step 0, every advance shows.
    EXPECT_TRUE(w->SetRange(100));
    // For a range of 100 the step is 0. The bar runs from 1 to 100 and starts at 1.
    EXPECT_EQ(w->refreshStep, 0);
    EXPECT_EQ(bar->RangeLow(), 1);
    EXPECT_EQ(bar->RangeHigh(), 100);
    EXPECT_EQ(bar->Pos(), 1);
    EXPECT_EQ(w->GetItemText(kWaitCounterTotal), "100");
    EXPECT_TRUE(w->SetPos(2));
    EXPECT_EQ(counter(), "2");
    EXPECT_EQ(bar->Pos(), 2);

    // 1000 steps: shown once the position moved by more than 5.
    EXPECT_TRUE(w->SetRange(1000));
    EXPECT_EQ(w->refreshStep, 5);
    EXPECT_EQ(counter(), "1");
    struct Step {
        uint32_t pos;
        const char* shown;
    } const steps[] = {{3, "1"}, {6, "1"}, {7, "7"}, {12, "7"}, {13, "13"}, {13, "13"}};
    for (const Step& s : steps) {
        EXPECT_TRUE(w->SetPos(s.pos));
        EXPECT_EQ(counter(), s.shown) << s.pos;
        EXPECT_EQ(w->position, s.pos);
    }
    EXPECT_EQ(bar->Pos(), 13);

    // Callers may advance the position themselves and refresh.
    w->position += 100;
    EXPECT_TRUE(w->RefreshProgress());
    EXPECT_EQ(counter(), "113");
}

TEST_F(WaitDialogTest, SetTextSetsTheLineAndOptionallyTheRange)
{
    auto w = Open();
    // Passing the range with the text also sets the total. Passing nullptr empties the line and
    // leaves the total at 40.
    EXPECT_TRUE(w->SetText("Datensätze werden gelöscht.", 40));
    EXPECT_EQ(w->GetItemText(kWaitTextLine), "Datensätze werden gelöscht.");
    EXPECT_EQ(w->GetItemText(kWaitCounterTotal), "40");
    EXPECT_TRUE(w->SetText(nullptr));
    EXPECT_EQ(w->GetItemText(kWaitTextLine), "");
    EXPECT_EQ(w->GetItemText(kWaitCounterTotal), "40");
}

TEST_F(WaitDialogTest, WithoutBarAndCounterOnlyThePositionMoves)
{
    // Without bar and counter, both labels stay empty and the bar stays at 0, but position is
    // still stored.
    auto w = Open(nullptr, false, false);
    w->SetRange(50);
    w->SetPos(20);
    EXPECT_EQ(w->position, 20u);
    EXPECT_EQ(w->GetItemText(kWaitCounterTotal), "");
    EXPECT_EQ(w->GetItemText(kWaitCounterPosition), "");
    EXPECT_EQ(w->Item<ui::ProgressBar>(kWaitProgressBar)->Pos(), 0);
}

TEST_F(WaitDialogTest, AFailingPumpStopsTheRefreshWithoutUpdating)
{
    auto w = Open();
    w->SetRange(100);
    // A false pump answer makes SetPos fail. The counter and lastShown stay at 1, and this does
    // not count as a cancel.
    pump.answer = false;
    EXPECT_FALSE(w->SetPos(30));
    EXPECT_EQ(w->GetItemText(kWaitCounterPosition), "1");
    EXPECT_EQ(w->lastShown, 1u);
    EXPECT_FALSE(w->IsCancelled());
    pump.answer = true;
    EXPECT_TRUE(w->SetPos(30));
    EXPECT_EQ(w->GetItemText(kWaitCounterPosition), "30");
}

TEST_F(WaitDialogTest, CancelEscapeAndTheCloseBoxOnlyRaiseTheFlag)
{
    auto w = Open();
    EXPECT_FALSE(w->IsCancelled());
    // Cancel starts hidden and disabled, and ShowCancel offers it. A click, a close event and an
    // IDCANCEL command each only raise the flag; the dialog stays visible.
    w->ShowCancel();
    ui::Control* cancel = w->Item(kWaitCancel);
    EXPECT_TRUE(cancel->IsVisible());
    EXPECT_TRUE(cancel->IsEnabled());
    static_cast<QAbstractButton*>(ui::WidgetForTests(*cancel))->click();
    EXPECT_TRUE(w->IsCancelled());
    EXPECT_TRUE(w->IsVisible());
    EXPECT_TRUE(w->IsCancelled());  // stays raised

    auto e = Open();
    QCloseEvent close;
    QCoreApplication::sendEvent(ui::WidgetForTests(*e), &close);
    EXPECT_TRUE(e->IsCancelled());
    EXPECT_TRUE(e->IsWindow());
    EXPECT_TRUE(e->IsVisible());

    auto k = Open();
    k->PostCommand(ui::IDCANCEL);
    EXPECT_TRUE(k->IsCancelled());
    EXPECT_TRUE(k->IsVisible());
}

TEST_F(WaitDialogTest, TheParentIsDisabledWhileOpenAndEnabledAgainAfterwards)
{
    // The owner is created from the convert template. Opened over an enabled owner, the dialog
    // keeps it as parent and disables it, then enables it again when closed.
    CMyDialog owner(kDlgWaitConvert);
    ASSERT_TRUE(owner.Create());
    auto w = Open(&owner);
    EXPECT_EQ(w->parent, &owner);
    EXPECT_FALSE(owner.IsWindowEnabled());
    w.reset();
    EXPECT_TRUE(owner.IsWindowEnabled());

    // Over a parent that was disabled already: it stays disabled.
    owner.EnableWindow(false);
    // Over an owner that was already disabled, no parent is kept, so closing does not enable the
    // owner.
    auto v = Open(&owner);
    EXPECT_EQ(v->parent, nullptr);
    v.reset();
    EXPECT_FALSE(owner.IsWindowEnabled());
}

TEST_F(WaitDialogTest, TheLogoIsCentredAndAWideOneStartsAtTheLeft)
{
    // The narrow bitmap is 20 wide with its top-left pixel set to key. The wide one is 5000 wide,
    // wider than the dialog. They are registered under ids 501 and 502.
    const uint32_t key = 0xFFFFFFFF;
    Bitmap narrow(20, 10, 0xFF336699);
    narrow.At(0, 0) = key;
    Bitmap wide(5000, 10, 0xFF336699);
    ASSERT_TRUE(RegisterBitmapResource(501, narrow));
    ASSERT_TRUE(RegisterBitmapResource(502, wide));

    CWartenDlg a(kDlgWaitLoading, 501, true, false, nullptr);
    // The logo sits at y 22 and is centred horizontally: x is half of the window width minus 20.
    // The top-left pixel that held key comes out as kBitmapBlack.
    EXPECT_EQ(a.logoY, 22);
    EXPECT_EQ(a.logoX, (a.WindowRect().Width() - 20) / 2);
    EXPECT_EQ(a.logoMask.width, 20);
    EXPECT_EQ(a.logo.At(0, 0), kBitmapBlack);  // the transparent colour blackened
    // Shown in the logo picture over the 200 x 70 pixels of every logo.
    ASSERT_NE(a.Item(kWaitLogo), nullptr);
    EXPECT_EQ(a.Item(kWaitLogo)->Kind(), ui::ControlKind::Picture);
    EXPECT_EQ(a.Item(kWaitLogo)->PixelRect(), (ui::Bounds{a.logoX, 22, a.logoX + kLogoWidth, 22 + kLogoHeight}));
    EXPECT_TRUE(a.Item(kWaitLogo)->IsVisible());

    CWartenDlg b(kDlgWaitLoading, 502, true, false, nullptr);
    // A logo wider than the window starts at x 0 instead of at a negative offset.
    EXPECT_EQ(b.logoX, 0);
    ASSERT_NE(b.Item(kWaitLogo), nullptr);
    EXPECT_EQ(b.Item(kWaitLogo)->PixelRect().left, 0);

    CWartenDlg c(kDlgWaitLoading, 0, true, false, nullptr);
    EXPECT_TRUE(c.logo.IsEmpty());
    EXPECT_EQ(c.Item(kWaitLogo), nullptr);
}

TEST_F(WaitDialogTest, MessageBoxesRedrawTheCurrentDialogWhileItHasAWindow)
{
    // Counts paint events and returns false, so the events still reach the widget.
    class PaintCounter : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
        int paints = 0;
    } counter;

    // The hook lets base::RedrawCurrentWaitDialog reach the current dialog. The five event passes
    // let the first paints finish before counting starts.
    InstallWaitDialogHook();
    auto w = Open();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ui::WidgetForTests(*w)->installEventFilter(&counter);
    base::RedrawCurrentWaitDialog();
    EXPECT_GE(counter.paints, 1);
    // Its window gone, the object still current: nothing happens.
    w->DestroyWindow();
    base::RedrawCurrentWaitDialog();
    // Once the dialog is deleted there is no current one, and the redraw has nothing to reach.
    // Removing the hook at the end keeps it away from later tests.
    w.reset();
    base::RedrawCurrentWaitDialog();
    base::SetWaitDialogRedrawHook(nullptr);
}

TEST_F(WaitDialogTest, OpenRefusesASecondOpenAndAnotherId)
{
    auto w = Open();
    // An open dialog refuses a second Open with either template id and leaves the stack unchanged.
    EXPECT_FALSE(w->Open(kDlgWaitLoading, 0, true, true, nullptr));
    EXPECT_FALSE(w->Open(kDlgWaitSending, 0, true, true, nullptr));
    EXPECT_TRUE(Stack().empty());
}

TEST_F(WaitDialogTest, TheRegisteredWaitDialogsCarryTheCommonControls)
{
    for (int id :
         {kDlgWaitFilter, kDlgWaitGuardByte, kDlgWaitSharedSlot, kDlgWaitExclusive, kDlgWaitServerAnswer,
          kDlgWaitRecordLock, kDlgWaitRepair, kDlgWaitRangeDelete, kDlgWaitSending, kDlgWaitLoading, kDlgWaitConvert}) {
        const ui::DialogTemplate* t = ui::FindDialogTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        std::vector<int> ids;
        for (const auto& c : t->controls)
            ids.push_back(c.id);
        for (int need : {kWaitProgressBar, kWaitTextLine, kWaitCounterPosition, kWaitCounterTotal, kWaitCancel})
            EXPECT_NE(std::find(ids.begin(), ids.end(), need), ids.end()) << id << " lacks " << need;
    }
    // The server-answer template is not the plain one that MakeWaitDialogTemplate builds: their
    // control counts differ.
    EXPECT_NE(ui::FindDialogTemplate(kDlgWaitServerAnswer)->controls.size(),
              MakeWaitDialogTemplate(1, "", "").controls.size());
}

// ---------------------------------------------------------------------------

namespace {

// Builds a minimal 220 x 100 popup with a progress bar as its only control.
ui::DialogTemplate SplashTemplate()
{
    ui::DialogTemplate t;
    t.id = 0;
    t.caption = "";
    t.cx = 220;
    t.cy = 100;
    t.style = ui::WS_POPUP | ui::WS_BORDER;
    t.controls = {{kWaitProgressBar, ui::ControlKind::ProgressBar, "", 10, 80, 200, 8, 0}};
    return t;
}

}  // namespace

TEST_F(WaitDialogTest, SplashWindowProgressAndItsHighestPosition)
{
    CStartUpDlg splash(SplashTemplate());
    ASSERT_TRUE(splash.Create());
    splash.ShowWindow(ui::SW_SHOW);
    ui::ProgressBar* bar = splash.Item<ui::ProgressBar>(kWaitProgressBar);
    // The bar stays hidden until a range is set. SetRange(1000) makes highestPosition 1000 and the
    // step 5, as in the wait dialog.
    EXPECT_FALSE(bar->IsVisible());

    splash.SetRange(1000);
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->RangeLow(), 1);
    EXPECT_EQ(bar->RangeHigh(), 1000);
    EXPECT_EQ(bar->Pos(), 1);
    EXPECT_EQ(splash.refreshStep, 5);
    EXPECT_EQ(splash.highestPosition, 1000u);

    // 6 exceeds the shown 1 by only 5, so the bar stays at 1, while 7 is drawn.
    splash.SetPos(6);
    EXPECT_EQ(bar->Pos(), 1);
    splash.SetPos(7);
    EXPECT_EQ(bar->Pos(), 7);
    EXPECT_EQ(splash.lastShown, 7u);

    // A failing pump leaves the last shown position.
    pump.answer = false;
    // A failing pump leaves lastShown at 7. After SetRange(100), SetPos(2000) lifts
    // highestPosition to 2000.
    splash.SetPos(500);
    EXPECT_EQ(splash.lastShown, 7u);
    pump.answer = true;
    splash.SetRange(100);
    splash.SetPos(2000);
    EXPECT_EQ(splash.highestPosition, 2000u);
}

TEST_F(WaitDialogTest, SplashWindowIgnoresEnterEscapeAndKeepsTheSystemFace)
{
    CStartUpDlg splash(SplashTemplate());
    // The splash has no background colour of its own. IDCANCEL and IDOK both return 0, and the
    // window stays open with end code 0.
    EXPECT_FALSE(splash.HasBackgroundColor());
    ASSERT_TRUE(splash.Create());
    splash.ShowWindow(ui::SW_SHOW);
    EXPECT_EQ(splash.SendCommand(ui::IDCANCEL), 0);
    EXPECT_EQ(splash.SendCommand(ui::IDOK), 0);
    EXPECT_TRUE(splash.IsVisible());
    EXPECT_EQ(splash.EndCode(), 0);

    // A 4 x 4 image with a changed corner gets its transparency mask. With logoX and logoY preset,
    // SetLogo places the logo picture at 3, 4.
    Bitmap image(4, 4, 0xFF112233);
    image.At(0, 0) = 0xFFFFFFFF;
    Bitmap mask;
    ASSERT_TRUE(CreateTransparencyMask(image, mask));
    splash.logoX = 3;
    splash.logoY = 4;
    splash.SetLogo(image, mask);
    EXPECT_EQ(splash.logo.width, 4);
    ASSERT_NE(splash.Item(kWaitLogo), nullptr);
    EXPECT_EQ(splash.Item(kWaitLogo)->PixelRect(), (ui::Bounds{3, 4, 3 + kLogoWidth, 4 + kLogoHeight}));
}
