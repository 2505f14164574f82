// A print-server job as a user meets it: the preview of its document in the
// print manager's frame, the print dialog with the document's pages, the
// progress dialog, and what is left when no printer is set up. Everything is
// worked by keys and clicks on the real windows; what was printed is read from
// the printer's recording, what the preview shows from the pictures it draws.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/install/frameworkservices.h"
#include "printing/druck/druck.h"
#include "printing/druck/druck_support.h"
#include "printing/druck/druckpreview.h"
#include "printing/server/druckserver.h"
#include "support/dialog_steps.h"
#include "support/scripted_boxes.h"
#include "ui/app/message_pump.h"
#include "ui/dialog/dialog_template.h"
#include "ui/print/print_frame.h"

namespace {

using druck_test::FakePrinters;
using druck_test::PageJob;
using druck_test::Settle;
using druck_test::WorkFolder;
using namespace printing;

constexpr int kRows = 100;

// A list of 100 places: a head row on every page, one row a place.
class PlaceList : public MU_CDruckServer {
public:
    int builds = 0;
    int rows = kRows;
    bool headWithoutRows = true;  // with no rows: the page with its head all the same
    void BuildDocument(uint16_t) override
    {
        ++builds;
        if (rows == 0 && !headWithoutRows)
            return;
        NewPage("Platzliste");
        BeginRow(0);
        AddColumn(60, 0);
        AddColumn(40, 1);
        PutText("Platz");
        PutText("Seite &s von &z");
        BeginRow(1);
        AddColumn(60, 0);
        AddColumn(40, 1);
        for (int i = 1; i <= rows; ++i) {
            PageBreakIfNeeded();
            PutText("Stellplatz " + std::to_string(i));
            PutText(std::to_string(i * 3) + ",50");
        }
    }
};

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The places a recorded page or picture shows ("Stellplatz n" texts).
std::vector<int> Places(const std::vector<std::string>& texts)
{
    std::vector<int> out;
    for (const std::string& t : texts) {
        const size_t at = t.find("Stellplatz ");
        if (at != std::string::npos)
            out.push_back(std::stoi(t.substr(at + 11)));
    }
    return out;
}

// The print-server job of the place list, with its frame.
struct PlaceJob {
    WorkFolder work;
    FakePrinters printers;
    CDruck druck;
    PlaceList server;
    PageJob printJob;  // the server's job, with a page of the test's own where one is given
    explicit PlaceJob(bool withDialog)
    {
        // The German texts, as a user reads them.
        EXPECT_TRUE(base::LanguagePool_LoadBuiltIn(base::BuiltInGermanTexts()));
        printing::ResetServerEinstellungen();
        DruckEinstellungen().printWithoutDialog = withDialog ? 0 : 1;
        DruckEinstellungen().showDialogOnce = 0;
        druck.documentName = "Platzliste";
        for (auto& f : server.fonts_)
            f.height = -35;
        server.fonts_[9].height = -50;
        server.lineHeight_ = 80;
        server.topOffset_[0] = 100;
        printJob.inner = &server;
        druck.SetPrintJob(&printJob);
        EXPECT_TRUE(druck.Create("Platzliste"));
    }
    ~PlaceJob()
    {
        druck.DestroyWindow();
        Settle();
        printing::ResetServerEinstellungen();
        base::LanguagePool_Reset();
    }
    CDruckPreview& View() { return *druck.PreviewView(); }
    ui::FrameWindow& Frame() { return *druck.Frame(); }
    void Key(int qtKey, const std::string& text = {}) { Frame().SendKey(qtKey, text); }
    std::vector<std::string> Shown(size_t index = 0) { return View().Window().PageTexts(index); }
    // The pages of the last print, each as the texts drawn on it.
    std::vector<std::vector<std::string>> PrintedPages() const
    {
        std::vector<std::vector<std::string>> pages;
        for (const std::string& call : printers.lastCalls) {
            if (call.rfind("begin-page", 0) == 0)
                pages.emplace_back();
            else if (!pages.empty() && call.rfind("text", 0) == 0)
                pages.back().push_back(call);
        }
        return pages;
    }
};

// The control of a window by its id (the window layer keeps it on the widget).
template <class W = QWidget>
W* ControlOf(QWidget* window, int id)
{
    if (!window)
        return nullptr;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == id && !c->isHidden())
            return qobject_cast<W*>(c);
    }
    return nullptr;
}

std::string TextOf(QWidget* window, int id)
{
    auto* edit = ControlOf<QLineEdit>(window, id);
    return edit ? edit->text().toStdString() : "<none>";
}

void KeyTo(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

// A key on the control that has the focus.
void PressJobKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : kvtest::Modal();
    ASSERT_NE(target, nullptr);
    KeyTo(target, key, modifiers, text);
}

// Types digits into the control that has the focus, over what it holds.
void TypeDigits(const std::string& digits)
{
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    for (char c : digits)
        PressJobKey(Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar::fromLatin1(c)));
}

int FocusId()
{
    QWidget* f = QApplication::focusWidget();
    const QVariant v = f ? f->property("kvControlId") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

// ------------------------------------------------------------------ preview

TEST(DruckJob, ThePreviewShowsTheServersPagesAndNextStopsAtTheLast)
{
    PlaceJob job(false);
    ASSERT_TRUE(job.druck.OnFilePrintPreview());
    Settle();
    EXPECT_EQ(job.server.builds, 1);  // built once, as a print builds it

    // Page 1: the title, the head with its numbers and the first places.
    std::vector<std::string> page = job.Shown();
    ASSERT_FALSE(page.empty()) << "the preview shows a blank page";
    EXPECT_TRUE(Has(page, "Platzliste"));
    std::vector<int> places = Places(page);
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front(), 1);
    EXPECT_EQ(job.Frame().Status(), "Seite 1");
    ASSERT_TRUE(job.Frame().ToolEnabled(ID_PREVIEW_NEXT));

    // "Nächste" by F4, page after page: each shows the places after the
    // last one before, the last shows the last place and "Nächste" rests.
    int shownUpTo = places.back();
    unsigned pages = 1;
    while (job.Frame().ToolEnabled(ID_PREVIEW_NEXT) && pages < unsigned(kRows)) {
        job.Key(Qt::Key_F4);
        ++pages;
        EXPECT_EQ(job.View().CurrentPage(), pages);
        EXPECT_EQ(job.Frame().Status(), "Seite " + std::to_string(pages));
        page = job.Shown();
        places = Places(page);
        ASSERT_FALSE(places.empty()) << "page " << pages;
        EXPECT_EQ(places.front(), shownUpTo + 1) << "page " << pages;
        shownUpTo = places.back();
    }
    EXPECT_GE(pages, 3u);
    EXPECT_EQ(shownUpTo, kRows);
    EXPECT_FALSE(job.Frame().ToolEnabled(ID_PREVIEW_NEXT));
    EXPECT_TRUE(Has(page, "Seite " + std::to_string(pages) + " von " + std::to_string(pages)));
    // A click on the disabled button and the key do nothing.
    job.Frame().ClickTool(ID_PREVIEW_NEXT);
    job.Key(Qt::Key_Greater, ">");
    EXPECT_EQ(job.View().CurrentPage(), pages);
    // Back by "<": the page before again.
    job.Key(Qt::Key_Less, "<");
    EXPECT_EQ(job.View().CurrentPage(), pages - 1);
    EXPECT_TRUE(job.Frame().ToolEnabled(ID_PREVIEW_NEXT));
    job.Key(Qt::Key_Escape);
    Settle();
    EXPECT_EQ(job.druck.Frame(), nullptr);
}

// A document without rows is one page: the preview's page buttons and keys
// rest, and printing from it offers pages 1 to 1.
TEST(DruckJob, ADocumentWithoutRowsIsOnePageInThePreviewAndTheDialog)
{
    for (bool head : {true, false}) {
        SCOPED_TRACE(head ? "the head alone" : "nothing at all");
        PlaceJob job(true);
        job.server.rows = 0;
        job.server.headWithoutRows = head;
        std::string offeredFrom, offeredTo;
        kvtest::DialogSteps::Start({
            [] { PressJobKey(Qt::Key_Return); },
            [&] {
                QWidget* dialog = kvtest::Modal();
                offeredFrom = TextOf(dialog, kFromPage);
                offeredTo = TextOf(dialog, kToPage);
                PressJobKey(Qt::Key_Return);
            },
        });
        ASSERT_TRUE(job.druck.OnFilePrintPreview());
        Settle();
        EXPECT_EQ(job.View().CurrentPage(), 1u);
        EXPECT_EQ(job.Frame().Status(), "Seite 1");
        EXPECT_FALSE(job.Frame().ToolEnabled(ID_PREVIEW_NEXT));
        EXPECT_FALSE(job.Frame().ToolEnabled(ID_PREVIEW_PREV));
        job.Key(Qt::Key_F4);
        job.Key(Qt::Key_Greater, ">");
        job.Frame().ClickTool(ID_PREVIEW_NEXT);
        EXPECT_EQ(job.View().CurrentPage(), 1u);
        EXPECT_EQ(job.Frame().Status(), "Seite 1");
        if (head) {
            EXPECT_TRUE(Has(job.Shown(), "Platzliste"));
        }
        job.Key(Qt::Key_D, "d");
        Settle();
        EXPECT_EQ(offeredFrom, "1");
        EXPECT_EQ(offeredTo, "1");
        EXPECT_EQ(job.PrintedPages().size(), 1u);
    }
}

// ------------------------------------------------------------------ the print dialog

// From the preview, "D" asks for the print dialog: it offers the document's
// pages; pages 2 to the last chosen by keys and clicks print just those.
TEST(DruckJob, ThePrintDialogFromThePreviewOffersTheDocumentsPages)
{
    PlaceJob job(true);
    std::string offeredFrom, offeredTo;
    kvtest::DialogSteps::Start({
        // The preview's own dialog: OK as it stands.
        [] { PressJobKey(Qt::Key_Return); },
        [&] {
            QWidget* dialog = kvtest::Modal();
            offeredFrom = TextOf(dialog, kFromPage);
            offeredTo = TextOf(dialog, kToPage);
            auto* range = ControlOf<QAbstractButton>(dialog, kPageRange);
            ASSERT_NE(range, nullptr);
            kvtest::ClickWithFocus(range, kvtest::Centre(range));
            auto* from = ControlOf<QLineEdit>(dialog, kFromPage);
            ASSERT_NE(from, nullptr);
            from->setFocus();
            TypeDigits("2");
            PressJobKey(Qt::Key_Return);
        },
    });
    ASSERT_TRUE(job.druck.OnFilePrintPreview());
    Settle();
    // The pages as the preview shows them: their count, the first place of
    // page 2.
    job.View().OnVScroll(SB_BOTTOM, 0);
    const unsigned pages = job.View().CurrentPage();
    ASSERT_GE(pages, 3u);
    job.View().OnVScroll(SB_TOP, 0);
    job.Key(Qt::Key_F4);
    const std::vector<int> second = Places(job.Shown());
    ASSERT_FALSE(second.empty());
    job.Key(Qt::Key_D, "d");
    Settle();
    EXPECT_EQ(offeredFrom, "1");
    EXPECT_EQ(offeredTo, std::to_string(pages));
    // Pages 2 to the last, as the preview showed them.
    const auto printed = job.PrintedPages();
    ASSERT_EQ(printed.size(), pages - 1);
    ASSERT_FALSE(Places(printed.front()).empty());
    EXPECT_EQ(Places(printed.front()).front(), second.front());
    EXPECT_EQ(Places(printed.back()).back(), kRows);
}

// Printed at once, the document's pages are not known while the dialog
// shows: "bis" stays empty and prints to the end.
TEST(DruckJob, APrintWhosePagesAreNotKnownYetOffersToTheEnd)
{
    PlaceJob job(true);
    std::string offeredFrom, offeredTo;
    kvtest::DialogSteps::Start({[&] {
        QWidget* dialog = kvtest::Modal();
        offeredFrom = TextOf(dialog, kFromPage);
        offeredTo = TextOf(dialog, kToPage);
        auto* range = ControlOf<QAbstractButton>(dialog, kPageRange);
        ASSERT_NE(range, nullptr);
        kvtest::ClickWithFocus(range, kvtest::Centre(range));
        ControlOf<QLineEdit>(dialog, kFromPage)->setFocus();
        TypeDigits("2");
        PressJobKey(Qt::Key_Return);
    }});
    job.druck.OnFilePrint();
    EXPECT_EQ(offeredFrom, "1");
    EXPECT_EQ(offeredTo, "");
    // Pages 2 to the last: not the first places, the last one.
    const auto printed = job.PrintedPages();
    ASSERT_GE(printed.size(), 2u);
    ASSERT_FALSE(Places(printed.front()).empty());
    EXPECT_GT(Places(printed.front()).front(), 1);
    EXPECT_EQ(Places(printed.back()).back(), kRows);
}

// The print dialog's texts fit their controls as the real font draws them.
TEST(DruckJob, ThePrintDialogsTextsFitTheirControls)
{
    PlaceJob job(true);
    std::vector<std::string> cut;
    int checked = 0;
    kvtest::DialogSteps::Start({[&] {
        QWidget* dialog = kvtest::Modal();
        for (QWidget* c : dialog->findChildren<QWidget*>()) {
            if (!c->isVisible())
                continue;
            QString text;
            int room = 0;
            if (auto* label = qobject_cast<QLabel*>(c)) {
                text = label->text();
                room = label->contentsRect().width();
            } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
                text = button->text();
                room = c->width() - (qobject_cast<QRadioButton*>(c) ? 20 : 8);
            } else {
                continue;
            }
            if (text.isEmpty())
                continue;
            ++checked;
            // Measured as written, mnemonic mark and all: it fits either way.
            if (QFontMetrics(c->font()).horizontalAdvance(text) > room)
                cut.push_back(text.toStdString());
        }
        PressJobKey(Qt::Key_Escape);
    }});
    job.druck.OnFilePrint();
    EXPECT_GE(checked, 8);
    EXPECT_TRUE(cut.empty()) << cut.front();
}

// "Alles" and "Seiten" are one group: one Tab stop whose arrows move the
// choice, and never both checked.
TEST(DruckJob, AllAndPagesAreOneGroupWorkedByArrows)
{
    PlaceJob job(true);
    struct Seen {
        bool all = false, range = false;
        int focus = 0;
    };
    std::vector<Seen> seen;
    kvtest::DialogSteps::Start({[&] {
        QWidget* dialog = kvtest::Modal();
        auto* all = ControlOf<QAbstractButton>(dialog, kAllPages);
        auto* range = ControlOf<QAbstractButton>(dialog, kPageRange);
        ASSERT_NE(all, nullptr);
        ASSERT_NE(range, nullptr);
        auto look = [&] { seen.push_back({all->isChecked(), range->isChecked(), FocusId()}); };
        // From the printer list, Tab reaches the group at its checked button.
        ControlOf<QWidget>(dialog, kPrinterList)->setFocus();
        PressJobKey(Qt::Key_Tab);
        look();
        PressJobKey(Qt::Key_Down);
        look();
        PressJobKey(Qt::Key_Up);
        look();
        PressJobKey(Qt::Key_Down);
        // One Tab stop: Tab leaves the group for "von".
        PressJobKey(Qt::Key_Tab);
        look();
        // A click on "Alles" clears "Seiten".
        kvtest::ClickWithFocus(all, kvtest::Centre(all));
        look();
        PressJobKey(Qt::Key_Escape);
    }});
    job.druck.OnFilePrint();
    ASSERT_EQ(seen.size(), 5u);
    struct Expected {
        bool all, range;
        int focus;
    };
    const Expected expected[] = {
        {true, false, kAllPages},   // Tab: the group's checked button
        {false, true, kPageRange},  // Down: the choice moves
        {true, false, kAllPages},   // Up: back
        {false, true, kFromPage},   // Tab after Down: out of the group
        {true, false, kAllPages},   // a click
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].all, expected[i].all);
        EXPECT_EQ(seen[i].range, expected[i].range);
        EXPECT_EQ(seen[i].focus, expected[i].focus);
    }
}

// Alt and a label's letter take the focus to the label's field.
TEST(DruckJob, AltAndTheLabelsLetterGoToItsField)
{
    PlaceJob job(true);
    std::vector<int> focus;
    std::vector<std::string> labels;
    kvtest::DialogSteps::Start({[&] {
        QWidget* dialog = kvtest::Modal();
        for (QLabel* l : dialog->findChildren<QLabel*>())
            labels.push_back(l->text().toStdString());
        for (int key : {Qt::Key_V, Qt::Key_B, Qt::Key_E}) {
            ControlOf<QWidget>(dialog, kPrinterList)->setFocus();
            PressJobKey(key, Qt::AltModifier);
            focus.push_back(FocusId());
        }
        PressJobKey(Qt::Key_Escape);
    }});
    job.druck.OnFilePrint();
    EXPECT_EQ(focus, (std::vector<int>{kFromPage, kToPage, kCopies}));
}

// ------------------------------------------------------------------ no printer

TEST(DruckJob, WithoutAPrinterTheBoxSaysNoneIsSetUp)
{
    struct Case {
        const char* name;
        bool withDialog;
        bool preview;
    };
    const Case cases[] = {
        {"print with the dialog", true, false},
        {"print without the dialog", false, false},
        {"preview with the dialog", true, true},
        {"preview without the dialog", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceJob job(c.withDialog);
        job.printers.queues.clear();
        job.printers.defaultQueue.clear();
        ScriptedBoxes boxes;
        boxes.ExpectContaining("kein Drucker eingerichtet", ui::IDOK);
        if (c.preview)
            EXPECT_FALSE(job.druck.OnFilePrintPreview());
        else
            job.druck.OnFilePrint();
        boxes.Verify();
        EXPECT_EQ(job.server.builds, 0);
        EXPECT_TRUE(job.printers.opened.empty());
    }
}

// ------------------------------------------------------------------ printing from the preview

bool FrameShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Platzliste")
            return true;
    return false;
}

// Printing from the preview ends the preview and its frame first: no empty
// frame behind the print dialog, the progress or afterwards.
TEST(DruckJob, PrintingFromThePreviewLeavesNoFrameBehind)
{
    enum class By { FrameKey, PreviewKey, Tool };
    struct Case {
        const char* name;
        bool withDialog;
        By by;
    };
    const Case cases[] = {
        {"D typed into the frame, no dialog", false, By::FrameKey},
        {"D typed into the preview, no dialog", false, By::PreviewKey},
        {"D typed into the preview, the dialog answered by Enter", true, By::PreviewKey},
        {"the tool button, the dialog answered by Enter", true, By::Tool},
        {"the tool button, no dialog", false, By::Tool},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceJob job(c.withDialog);
        std::vector<bool> frameWhilePrinting;
        bool frameBehindDialog = false;
        job.printJob.page = [&](ui::PrintDevice& dc, CPrintInfo& info) {
            if (!info.bPreview_)
                frameWhilePrinting.push_back(FrameShown());
            return job.server.PrintPageCallback(dc, info);
        };
        if (c.withDialog)
            kvtest::DialogSteps::Start({[] { PressJobKey(Qt::Key_Return); },
                                        [&] {
                                            frameBehindDialog = FrameShown();
                                            PressJobKey(Qt::Key_Return);
                                        }});
        ASSERT_TRUE(job.druck.OnFilePrintPreview());
        Settle();
        switch (c.by) {
            case By::FrameKey:
                job.Key(Qt::Key_D, "d");
                break;
            case By::PreviewKey:
                job.View().Window().SendKey(Qt::Key_D, "d");
                break;
            case By::Tool:
                job.Frame().ClickTool(ID_PREVIEW_PRINT);
                break;
        }
        Settle();
        EXPECT_GE(job.PrintedPages().size(), 3u);
        EXPECT_FALSE(frameBehindDialog);
        EXPECT_EQ(std::count(frameWhilePrinting.begin(), frameWhilePrinting.end(), true), 0);
        EXPECT_EQ(job.druck.PreviewView(), nullptr);
        EXPECT_EQ(job.druck.Frame(), nullptr);
        EXPECT_FALSE(FrameShown());
    }
}

// ------------------------------------------------------------------ progress

// The texts of the windows shown besides the frame: labels and buttons.
std::vector<std::string> ProgressTexts()
{
    std::vector<std::string> seen;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() != "Platzliste")
            for (QWidget* c : w->findChildren<QWidget*>()) {
                if (auto* l = qobject_cast<QLabel*>(c))
                    seen.push_back(l->text().toStdString());
                else if (auto* b = qobject_cast<QAbstractButton*>(c))
                    seen.push_back(b->text().toStdString());
            }
    return seen;
}

// The progress dialog names the job, the printer and the page, each text
// from the language table or its own.
TEST(DruckJob, TheProgressDialogShowsItsTexts)
{
    PlaceJob job(false);
    std::vector<std::string> seen;
    job.printJob.page = [&](ui::PrintDevice&, CPrintInfo& info) {
        info.SetMaxPage(1);
        seen = ProgressTexts();
        return true;
    };
    job.druck.OnFilePrint();
    for (const char* text : {"Drucke", "Platzliste", "auf", "Buero", "cups", "Seite 1", "Abbruch"})
        EXPECT_TRUE(Has(seen, text)) << text;
    for (const std::string& t : seen)
        EXPECT_EQ(t.find('#'), std::string::npos) << t;
}

// How many colours the picture that the window system holds of a shown
// window has: what was painted into it, not what a paint now would give.
int ShownColours(QWidget* w)
{
    const QImage shown = w->screen()->grabWindow(w->winId()).toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shown.height(); y += 2)
        for (int x = 0; x < shown.width(); x += 2)
            colours.insert(shown.pixel(x, y));
    return static_cast<int>(colours.size());
}

// A pump that finds nothing waiting, as on a display whose window system
// shows a new window only after the pump has looked.
struct NothingYetPump : ui::MessagePump {
    bool Pump(uint8_t*) override { return true; }
};

// The progress dialog is painted, texts and all, before the first page is
// built, and stays so while the pages print, whatever the pump finds.
TEST(DruckJob, TheProgressDialogIsPaintedBeforeTheFirstPage)
{
    PlaceJob job(false);
    NothingYetPump quiet;
    ui::MessagePump* const previous = ui::SetMessagePump(&quiet);
    std::vector<int> colours;
    job.printJob.page = [&](ui::PrintDevice& dc, CPrintInfo& info) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && ControlOf<QLabel>(w, kProgressPage))
                colours.push_back(ShownColours(w));
        return job.server.PrintPageCallback(dc, info);
    };
    job.druck.OnFilePrint();
    ui::SetMessagePump(previous);
    ASSERT_GE(colours.size(), 2u);
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_GE(colours[i], 3) << "page " << i + 1 << ": the dialog is not painted";
}

// In a program that installed the framework's services and registered nothing
// of printing itself, a print with a document name shows its progress and
// Cancel there stops the job.
TEST(DruckJobAfterStartUp, TheProgressDialogShowsAndCancelStops)
{
    {
        PlaceJob job(false);
        // The job's fixture registers descriptions as the other tests need
        // them: gone again, the program's start-up alone is left.
        ui::ResetDialogTemplates();
        dialogs::InstallFrameworkServices();
        std::vector<std::string> seen;
        int printed = 0;
        job.printJob.page = [&](ui::PrintDevice& dc, CPrintInfo& info) {
            ++printed;
            if (printed == 1) {
                seen = ProgressTexts();
                // Cancel, as the user clicks it while the first page prints.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* cancel = ControlOf<QAbstractButton>(w, ui::IDCANCEL); cancel && w->isVisible())
                        cancel->click();
            }
            return job.server.PrintPageCallback(dc, info);
        };
        job.druck.OnFilePrint();
        for (const char* text : {"Drucke", "Platzliste", "auf", "Buero", "Seite 1", "Abbruch"})
            EXPECT_TRUE(Has(seen, text)) << text;
        EXPECT_EQ(printed, 1) << "Cancel stops the job before its second page";
        EXPECT_EQ(std::count(job.printers.lastCalls.begin(), job.printers.lastCalls.end(), "end-document"), 0);
    }
    ui::ResetDialogTemplates();
}

}  // namespace
