/*
 * Exercises CMyDialog and the helpers beside it through created dialogs. Caption and control texts
 * that start with a language reference are replaced from the language pool, and references are
 * read only up to 1000 characters. The window is centred on the primary screen or, when a main
 * window that has a window is set, on that window's work area, unless keepPosition is set. Further
 * tests cover the background colour, the wait cursor shown on mouse entry and
 * HideAndDisableDlgItem. The fixture clears the language pool and the main window before and after
 * each test, so one test's texts never reach the next.
 */
#include "dialogs/mydialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "dialogs/templates/dialogtemplates.h"
#include "support/widget_access.h"

using namespace dialogs;

namespace {

constexpr int kStatic = 100;
constexpr int kMyEdit = 101;
constexpr int kButton = 102;

// All three controls carry the same text, so each kind of control is checked against one expected
// result.
ui::DialogTemplate OneOfEach(const std::string& caption, const std::string& text)
{
    ui::DialogTemplate t;
    t.id = 0;
    t.caption = caption;
    t.cx = 120;
    t.cy = 60;
    t.controls = {
        {kStatic, ui::ControlKind::Static, text, 5, 5, 110, 10},
        {kMyEdit, ui::ControlKind::Edit, text, 5, 20, 110, 12, ui::WS_VISIBLE | ui::WS_TABSTOP},
        {kButton, ui::ControlKind::PushButton, text, 5, 40, 50, 14, ui::WS_VISIBLE | ui::WS_TABSTOP},
    };
    return t;
}

class MyDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::LanguagePool_Reset();
        SetMainWindow(nullptr);
    }
    void TearDown() override
    {
        base::LanguagePool_Reset();
        SetMainWindow(nullptr);
        // The wait cursor is ended here too, so a test that fails between Begin and End leaves
        // none behind.
        EndWaitCursor();
    }
};

}  // namespace

TEST_F(MyDialogTest, CaptionAndControlTextsThatNameLanguageTextsAreTranslated)
{
    base::LanguagePool_AddText(1450, "Einen Moment bitte.");
    base::LanguagePool_AddText(5012, "Kunde");
    base::LanguagePool_AddText(5007, "Platz");
    // A reference is '#', '#U' or '$' followed by digits; when the pool holds that text it
    // replaces the whole string, otherwise the rest after the number stays. '#U12' shows pool text
    // 5012 and '$7' text 5007, while '$8' finds nothing and shows 'Stellplatz:'. A sign without
    // digits is plain text.
    struct Case {
        const char* given;
        const char* shown;
    } const cases[] = {
        {"#1450Bitte haben Sie etwas Geduld.", "Einen Moment bitte."},
        {"#1451Bitte haben Sie etwas Geduld.", "Bitte haben Sie etwas Geduld."},  // text missing
        {"#U12Kunde alt", "Kunde"},
        {"$7Stellplatz", "Platz"},
        {"$8Stellplatz:", "Stellplatz:"},
        {"Ein ganz normaler Titel", "Ein ganz normaler Titel"},
        {"# nicht gemeint", "# nicht gemeint"},
        {"$ Preis", "$ Preis"},  // a dollar sign without a number stays
        {"", ""},
    };
    for (const Case& c : cases) {
        CMyDialog dlg(OneOfEach(c.given, c.given));
        ASSERT_TRUE(dlg.Create()) << c.given;
        EXPECT_EQ(dlg.Caption(), c.shown) << c.given;
        for (int id : {kStatic, kMyEdit, kButton})
            EXPECT_EQ(dlg.GetItemText(id), c.shown) << c.given << " control " << id;
        dlg.DestroyWindow();
    }
}

// A dialog whose two references are labels nobody addresses, which share the
// id -1 (as in the print progress): each one is translated, not only the first.
TEST_F(MyDialogTest, EveryReferenceIsTranslatedAlsoWhereLabelsShareTheirId)
{
    base::LanguagePool_AddText(1502, "Drucke");
    base::LanguagePool_AddText(1503, "auf");
    base::LanguagePool_AddText(10, "Abbruch");
    using namespace dialogs::tpl;
    const ui::DialogTemplate progress = Dlg(30722, "", 200, 101, ui::WS_POPUP | ui::WS_CAPTION | ui::DS_MODALFRAME,
                                            {
                                                {-1, Text, "#1502Drucke", 7, 7, 186, 10, kShown | ui::SS_CENTER},
                                                {201, Text, "", 7, 19, 186, 10, kShown | ui::SS_CENTER},
                                                {-1, Text, "#1503auf", 7, 31, 186, 10, kShown | ui::SS_CENTER},
                                                {2, Button, "#10Abbruch", 75, 82, 50, 14, kTab | ui::BS_DEFPUSHBUTTON},
                                            });
    CMyDialog dlg(progress);
    ASSERT_TRUE(dlg.Create());
    // Texts are gathered in control order and the empty label 201 is skipped, so three translated
    // texts show that both labels with id -1 were handled.
    std::vector<std::string> shown;
    for (ui::Control* c : dlg.Controls())
        if (!c->Text().empty())
            shown.push_back(c->Text());
    EXPECT_EQ(shown, (std::vector<std::string>{"Drucke", "auf", "Abbruch"}));
}

TEST_F(MyDialogTest, TextsAreReadOnlyUpToOneThousandCharacters)
{
    const std::string tail(1500, 'x');
    CMyDialog dlg(OneOfEach("#77" + tail, "#78" + tail));
    ASSERT_TRUE(dlg.Create());
    // Only 1000 characters are read: '#77' takes 3 of them and, as the pool has no text 77, the
    // 997 'x' after it remain.
    EXPECT_EQ(dlg.Caption(), std::string(997, 'x'));
    EXPECT_EQ(dlg.GetItemText(kStatic), std::string(997, 'x'));
    // A long text that is no reference is left whole.
    CMyDialog plain(OneOfEach(tail, tail));
    ASSERT_TRUE(plain.Create());
    EXPECT_EQ(plain.GetItemText(kStatic), tail);
}

TEST_F(MyDialogTest, PlacementOnTheScreenOrTheMainWindowsWorkArea)
{
    const ui::Bounds screen = ui::PrimaryScreenArea();
    ASSERT_GT(screen.Width(), 0);
    // Fits: centred with halves rounded towards zero; too wide or too high: 0.
    EXPECT_EQ(CenteredDialogPosition(101, 51, nullptr).left, (screen.Width() - 101) / 2);
    EXPECT_EQ(CenteredDialogPosition(101, 51, nullptr).top, (screen.Height() - 51) / 2);
    EXPECT_EQ(CenteredDialogPosition(screen.Width() + 10, 40, nullptr).left, 0);
    EXPECT_EQ(CenteredDialogPosition(40, screen.Height() + 10, nullptr).top, 0);

    ui::DialogTemplate wide = OneOfEach("breit", "");
    wide.cx = screen.Width();  // 1.5 pixels per unit: wider than the screen
    {
        CMyDialog dlg(wide);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.WindowRect().left, 0);
    }

    CMyDialog main(OneOfEach("Hauptfenster", ""));
    ASSERT_TRUE(main.Create());
    SetMainWindow(&main);
    // The expected left edge is worked out from the same work area the dialog is centred on.
    const ui::Bounds work = ui::WorkAreaNear(main.WindowRect());
    {
        CMyDialog dlg(wide);
        ASSERT_TRUE(dlg.Create());
        const ui::Bounds r = dlg.WindowRect();
        EXPECT_LT(r.left, 0);  // centred on the work area, not clamped
        EXPECT_EQ(r.left, work.left + (work.Width() - r.Width()) / 2);
    }
    // A main window without a window counts as none.
    main.DestroyWindow();
    {
        CMyDialog dlg(wide);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.WindowRect().left, 0);
    }
}

TEST_F(MyDialogTest, KeepPositionLeavesTheDialogWhereItsDescriptionPutsIt)
{
    CMyDialog moved(OneOfEach("a", ""));
    ASSERT_TRUE(moved.Create());
    CMyDialog kept(OneOfEach("a", ""));
    // With keepPosition set, Create skips centring and the template's own position stays, while
    // the other dialog lands on the screen-centred left edge.
    kept.keepPosition = 1;
    ASSERT_TRUE(kept.Create());
    const ui::Bounds r = moved.WindowRect();
    EXPECT_EQ(r.left, CenteredDialogPosition(r.Width(), r.Height(), nullptr).left);
    EXPECT_NE(kept.WindowRect().left, r.left);
}

TEST_F(MyDialogTest, FaceAndStaticsTakeTheBackgroundColour)
{
    CMyDialog dlg(OneOfEach("a", "b"));
    // The colour is known before Create; 0xF0F0F0 has all three channels at 240, which the face
    // and the static then carry as their window palette colour.
    EXPECT_TRUE(dlg.HasBackgroundColor());
    EXPECT_EQ(dlg.BackgroundColor(), 0xF0F0F0u);
    ASSERT_TRUE(dlg.Create());
    const QColor face(240, 240, 240);
    EXPECT_EQ(ui::WidgetForTests(dlg)->palette().color(QPalette::Window), face);
    EXPECT_EQ(ui::WidgetForTests(*dlg.Item(kStatic))->palette().color(QPalette::Window), face);
}

TEST_F(MyDialogTest, WaitCursorOverTheDialogAndItsControlsWhileTheFrameworkIsBusy)
{
    CMyDialog dlg(OneOfEach("a", "b"));
    ASSERT_TRUE(dlg.Create());
    QWidget* face = ui::WidgetForTests(dlg);
    QWidget* edit = ui::WidgetForTests(*dlg.Item(kMyEdit));
    // The edit's own shape is kept so the test can check that it returns after EndWaitCursor
    // instead of becoming an arrow.
    const Qt::CursorShape editOwn = edit->cursor().shape();
    // The cursor is set when the mouse enters a widget, so an Enter event is sent straight to each
    // widget.
    auto enter = [](QWidget* w) {
        QEvent e(QEvent::Enter);
        QCoreApplication::sendEvent(w, &e);
    };

    BeginWaitCursor();
    enter(face);
    enter(edit);
    EXPECT_EQ(face->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(edit->cursor().shape(), Qt::WaitCursor);

    EndWaitCursor();
    // A new Enter after EndWaitCursor puts back the arrow on the face and the saved shape on the
    // edit.
    enter(face);
    enter(edit);
    EXPECT_EQ(face->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(edit->cursor().shape(), editOwn);
}

TEST_F(MyDialogTest, HideAndDisableDlgItemHidesAndDisablesOneControlOnly)
{
    CMyDialog dlg(OneOfEach("a", "x"));
    ASSERT_TRUE(dlg.Create());
    HideAndDisableDlgItem(&dlg, kMyEdit);
    EXPECT_FALSE(dlg.Item(kMyEdit)->IsVisible());
    EXPECT_FALSE(dlg.Item(kMyEdit)->IsEnabled());
    EXPECT_TRUE(dlg.Item(kButton)->IsVisible());
    EXPECT_TRUE(dlg.Item(kButton)->IsEnabled());
    // A null dialog and an id the dialog lacks change nothing.
    HideAndDisableDlgItem(nullptr, kMyEdit);
    HideAndDisableDlgItem(&dlg, 4711);
    EXPECT_TRUE(dlg.Item(kButton)->IsEnabled());
}
