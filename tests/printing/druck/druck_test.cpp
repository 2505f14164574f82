// The print manager's jobs: the page loop's order, the cancel of the progress
// dialog, printing with and without the print dialog, and a job to PDF read
// back with an outside reader.
#include "printing/druck/druck.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/startup/globals.h"
#include "printing/druck/druck_support.h"
#include "support/scripted_boxes.h"
#include "ui/print/pdf_tools.h"

namespace {

using druck_test::FakePrinters;
using druck_test::PageJob;
using druck_test::WorkFolder;

// Whether a progress dialog of the print manager is on screen.
bool ProgressShown()
{
    // Both tests must pass: a hidden widget with the same title does not count, so a dialog that
    // was closed but not yet destroyed reads as gone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QString::fromLatin1(base::kProgramName))
            return true;
    return false;
}

// A job printed without the dialog, from the stored set-up.
struct Job {
    // Members are built in declaration order and destroyed in reverse, so the work folder and the
    // fake printers exist before druck is built and outlive it.
    WorkFolder work;
    FakePrinters printers;
    CDruck druck;
    PageJob printJob;
    // The page numbers the callback was called with, in call order.
    std::vector<unsigned> pages;
    Job()
    {
        DruckEinstellungen().printWithoutDialog = 1;
        druck.SetPrintJob(&printJob);
        // The default callback never sets the maximum page, so a job of this kind ends only by the
        // limits in CPrintInfo; tests that need more pages replace it.
        printJob.page = [this](ui::PrintDevice& dc, CPrintInfo& info) {
            pages.push_back(info.nCurPage_);
            dc.TextOut(100, 100, "Seite " + std::to_string(info.nCurPage_));
            return true;
        };
    }
    // The kinds of the recorded calls, joined.
    std::string Calls() const
    {
        std::string all;
        // Only the text before the first space is kept, so "begin-document \"Liste\"" becomes
        // "begin-document;"; a call without a space has npos from find, and substr(0, npos) keeps
        // it whole.
        for (const std::string& c : printers.lastCalls)
            all += c.substr(0, c.find(' ')) + ";";
        return all;
    }
};

TEST(PageLoop, PagesInOrderBetweenTheLimits)
{
    // from and to go into the dialog data, min and max into CPrintInfo; pages is the expected call
    // order.
    struct Case {
        unsigned from, to, min, max;
        std::vector<unsigned> pages;
    };
    // Traced: {0, 9, 2, 4} raises 0 to the minimum 2 and cuts 9 to the maximum 4, giving 2, 3, 4;
    // {7, 8, 1, 5} cuts both ends to 5, so only page 5 prints.
    const Case cases[] = {
        {1, 3, 1, 5, {1, 2, 3}},
        {4, 2, 1, 5, {4, 3, 2}},  // backwards
        {0, 9, 2, 4, {2, 3, 4}},  // raised to the minimum, limited to the maximum
        {3, 3, 1, 5, {3}},
        {7, 8, 1, 5, {5}},                // both limited to the maximum
        {0xFFFF, 0xFFFF, 1, 0xFFFF, {}},  // the end: never continued past page 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        Job job;
        CPrintInfo info;
        info.SetMinPage(c.min);
        info.SetMaxPage(c.max);
        // The dialog fields are 16 bits wide; 0xFFFF is their largest value and still fits.
        info.pPD_->pd_.fromPage = static_cast<uint16_t>(c.from);
        info.pPD_->pd_.toPage = static_cast<uint16_t>(c.to);
        // The device draws on a recording surface with the metrics of an empty set-up, so no
        // printer is opened and the pages can be counted afterwards.
        ui::PrintDevice device(std::make_unique<ui::RecordingSurface>(ui::MetricsForSetup({})));
        job.druck.documentName = "Liste";
        // The loop answers true even for the last case, where no page is printed.
        EXPECT_TRUE(job.druck.RunPageLoop(nullptr, device, info, nullptr));
        EXPECT_EQ(job.pages, c.pages);
        // Each printed page is ended exactly once.
        EXPECT_EQ(device.PagesEnded(), static_cast<int>(c.pages.size()));
    }
}

TEST(PageLoop, AnOpenEndedJobGoesOnWhileItsCallbackSetsTheLastPage)
{
    Job job;
    // The maximum is raised to 3 only while page 1 prints, so pages 2 and 3 prove the loop reads
    // the maximum again after each page.
    job.printJob.page = [&](ui::PrintDevice&, CPrintInfo& info) {
        job.pages.push_back(info.nCurPage_);
        if (info.nCurPage_ == 1)
            info.SetMaxPage(3);
        return true;
    };
    job.druck.OnFilePrint();
    EXPECT_EQ(job.pages, (std::vector<unsigned>{1, 2, 3}));
}

TEST(PageLoop, TheDeviceIsSetUpInTenthMillimetresForEveryPage)
{
    Job job;
    job.printJob.page = [&](ui::PrintDevice& dc, CPrintInfo& info) {
        // Checked inside the callback, so the set-up is verified on each page and not just once
        // per job.
        EXPECT_EQ(dc.Mapping(), ui::PrintMapping::TenthMillimetre);
        EXPECT_EQ(info.rectDraw_.left, 0);
        EXPECT_EQ(info.rectDraw_.bottom, 0);
        // With the y axis growing upwards, the drawing rectangle runs from 0 at the bottom to 2970
        // tenth millimetres, that is 297 mm, at the top.
        EXPECT_EQ(info.rectDraw_.top, 2970);
        info.SetMaxPage(1);
        return true;
    };
    job.druck.OnFilePrint();
    // No "text" entry, because this callback draws nothing.
    EXPECT_EQ(job.Calls(), "begin-document;begin-page;end-page;end-document;");
}

TEST(PageLoop, ACallbackAnsweringFalseLeavesItsPageOpenUntilTheNextStarts)
{
    // The override records whether a page is open and then calls the base, so printing itself is
    // unchanged.
    struct Watch : CDruck {
        std::vector<bool> openOnPrepare;
        void OnPrepareDC(ui::PrintDevice& dc, CPrintInfo* info) override
        {
            openOnPrepare.push_back(dc.InPage());
            CDruck::OnPrepareDC(dc, info);
        }
    };
    WorkFolder work;
    FakePrinters printers;
    DruckEinstellungen().printWithoutDialog = 1;
    Watch druck;
    PageJob printJob;
    druck.SetPrintJob(&printJob);
    printJob.page = [](ui::PrintDevice& dc, CPrintInfo& info) {
        info.SetMaxPage(2);
        dc.TextOut(0, 0, "x");
        // false only for page 1.
        return info.nCurPage_ != 1;
    };
    druck.OnFilePrint();
    // Begin printing; page 1 before and after its start; page 2 before its
    // start (page 1 still open: its start ends it, its drawing kept) and
    // after; page 3 is beyond the last.
    EXPECT_EQ(druck.openOnPrepare, (std::vector<bool>{false, false, true, true, true, false}));
    // No Job is used here, because the Watch subclass needs its own CDruck, so the call kinds are
    // joined the same way by hand.
    std::string kinds;
    for (const std::string& c : printers.lastCalls)
        kinds += c.substr(0, c.find(' ')) + ";";
    // Page 1's text comes before its end-page, so answering false does not throw its drawing away.
    EXPECT_EQ(kinds, "begin-document;begin-page;text;end-page;begin-page;text;end-page;end-document;");
}

TEST(PageLoop, TheDocumentNameGoesToTheSpoolerCutTo30AndAnEmptyOneShowsNoProgress)
{
    Job job;
    job.druck.documentName = "";
    bool shown = true;
    job.printJob.page = [&](ui::PrintDevice&, CPrintInfo& info) {
        shown = ProgressShown();
        info.SetMaxPage(1);
        return true;
    };
    job.druck.OnFilePrint();
    EXPECT_FALSE(shown);

    // The expected spooler name below is this name's first 30 characters: "Rechnungen" (10), "
    // des" (14), " Monats" (21), " Dezember" (30).
    job.druck.documentName = "Rechnungen des Monats Dezember 2026 f\xFCr alle";
    job.printJob.page = [&](ui::PrintDevice&, CPrintInfo& info) {
        shown = ProgressShown();
        info.SetMaxPage(1);
        return true;
    };
    job.druck.OnFilePrint();
    EXPECT_TRUE(shown);
    // front() is the second job's begin-document, so lastCalls holds only the latest job's calls.
    EXPECT_EQ(job.printers.lastCalls.front(), "begin-document \"Rechnungen des Monats Dezember\"");
    EXPECT_FALSE(ProgressShown());  // gone with the job
}

TEST(PageLoop, CancelInTheProgressDialogStopsAtTheNextCheckAndRemovesTheUnfinishedPdf)
{
    Job job;
    const std::string pdf = job.work.dir / "abbruch.pdf";
    // The job goes to the printer named Buero, and the fake turns it into a PDF at this path.
    job.printers.pdfPath["Buero"] = pdf;
    job.druck.documentName = "Liste";
    job.printJob.page = [&](ui::PrintDevice& dc, CPrintInfo& info) {
        job.pages.push_back(info.nCurPage_);
        info.SetMaxPage(5);
        dc.TextOut(100, 100, "Seite");
        // Every button of the visible progress dialog is clicked; the progress dialog's only push
        // button is Cancel.
        if (info.nCurPage_ == 2) {
            // The user clicks Cancel while page 2 is spooled.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == QString::fromLatin1(base::kProgramName))
                    for (auto* b : w->findChildren<QAbstractButton*>())
                        b->click();
        }
        // The PDF may be missing while page 1 prints but must exist from page 2 onwards, so the
        // removal checked at the end is a real deletion.
        EXPECT_TRUE(std::filesystem::exists(pdf) || info.nCurPage_ == 1);
        return true;
    };
    job.druck.OnFilePrint();
    // The cancel during page 2 is seen before page 3 starts.
    EXPECT_EQ(job.pages, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(DruckEinstellungen().cancelled, 1);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST(PageLoop, ARefusedDocumentAndAFailingPageEndAreReported)
{
    Job job;
    // The fake printer refuses begin-document.
    job.printers.failBegin = true;
    bool ended = false;
    struct EndWatch : CDruck {
        bool* ended;
        // The override does not call the base; it only records that the end of printing still runs
        // after the refusal.
        void OnEndPrinting(ui::PrintDevice&, CPrintInfo&) override { *ended = true; }
    };
    EndWatch druck;
    druck.ended = &ended;
    druck.SetPrintJob(&job.printJob);
    ScriptedBoxes boxes;
    // Exactly one message box containing "00822" is expected, and it is answered with OK.
    boxes.ExpectContaining("00822", ui::IDOK);
    druck.OnFilePrint();
    EXPECT_TRUE(ended);
    // No page callback ran.
    EXPECT_TRUE(job.pages.empty());
}

TEST(PdfJob, ThreePagesReadBackWithTheirText)
{
    Job job;
    const std::string pdf = job.work.dir / "drei.pdf";
    job.printers.pdfPath["Buero"] = pdf;
    job.druck.documentName = "Drei Seiten";
    job.printJob.page = [&](ui::PrintDevice& dc, CPrintInfo& info) {
        info.SetMaxPage(3);
        ui::Font f;
        // A negative height, in tenth millimetres under the print mapping.
        f.height = -50;
        f.face = "Arial";
        dc.SelectFont(f);
        dc.TextOut(200, 2700, "Seite " + std::to_string(info.nCurPage_) + " von 3");
        return true;
    };
    job.druck.OnFilePrint();
    // The pages are counted before the skip, so the count is checked even where HavePdfTools is
    // false.
    EXPECT_EQ(kvtest::PdfPages(pdf), 3);
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdftotext";
    const std::string text = kvtest::PdfText(pdf);
    for (const char* page : {"Seite 1 von 3", "Seite 2 von 3", "Seite 3 von 3"})
        EXPECT_NE(text.find(page), std::string::npos) << text;
}

TEST(PrintDialog, WithPrintWithoutDialogOnlyTheFirstJobShowsTheDialog)
{
    Job job;
    PrintSettingsRec& s = DruckEinstellungen();
    s.wantedDevice = "Etiketten";
    s.wantedDriver = "CUPS";
    s.wantedPort = "cups";
    int dialogs = 0;
    for (int run = 0; run < 3; ++run) {
        // The timer fires once OnFilePrint spins the event loop, so it finds the print dialog only
        // if one is shown; it counts every visible "Drucken" window and confirms it with OK.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Drucken") {
                    ++dialogs;
                    for (auto* b : w->findChildren<QAbstractButton*>())
                        if (b->text() == "OK")
                            b->click();
                }
        });
        job.druck.OnFilePrint();
    }
    EXPECT_EQ(dialogs, 1);
    // Each of the three runs opens the printer chosen in the one dialog.
    EXPECT_EQ(job.printers.opened, (std::vector<std::string>{"Etiketten", "Etiketten", "Etiketten"}));
}

}  // namespace
