// The printer back-end on a print service of the test's own: a scheduler
// started in a temporary folder with one queue whose jobs land in files, a
// two-page job printed to it and read back, a raw job found byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/print/own_print_service.h"

namespace {

using kvtest::OwnPrintService;

TEST(PrintService, ATwoPageJobAndARawJobLandInTheQueuesFile)
{
    OwnPrintService service;
    if (!service.Ready())
        GTEST_SKIP() << "no print service of our own could start: " << service.Why();
    const std::vector<std::string> queues = ui::PrintQueues();
    ASSERT_EQ(queues, std::vector<std::string>{"kvtest"});
    EXPECT_EQ(ui::DefaultPrintQueue(), "kvtest");
    EXPECT_EQ(ui::OpenPrinterDevice("fehlt", ui::PageSetup{}), nullptr);

    auto dev = ui::OpenPrinterDevice("kvtest", ui::PageSetup{});
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->Metrics().dpiX, 300);
    ASSERT_TRUE(dev->StartDoc("Zwei Seiten"));
    for (const char* text : {"Erste Seite", "Zweite Seite"}) {
        ASSERT_TRUE(dev->StartPage());
        dev->SetTenthMillimetreYUp();
        dev->TextOut(200, 2500, text);
        ASSERT_TRUE(dev->EndPage());
    }
    ASSERT_TRUE(dev->EndDoc());
    ASSERT_TRUE(service.WaitForJobs(1));
    const std::string pages = service.JobFiles().at(0);
    EXPECT_EQ(kvtest::PdfPages(pages), 2);
    if (kvtest::HavePdfTools()) {
        const std::string text = kvtest::PdfText(pages);
        EXPECT_NE(text.find("Erste Seite"), std::string::npos) << text;
        EXPECT_NE(text.find("Zweite Seite"), std::string::npos) << text;
    }

    // Raw data alone: one raw job of exactly those bytes, no empty page.
    const std::string raw("\x1B@Etikett\x0C\x00\xFF", 12);
    auto rawDev = ui::OpenPrinterDevice("kvtest", ui::PageSetup{});
    ASSERT_TRUE(rawDev->StartDoc("Roh"));
    ASSERT_TRUE(rawDev->WriteRaw(raw));
    ASSERT_TRUE(rawDev->EndDoc());
    ASSERT_TRUE(service.WaitForJobs(2));
    EXPECT_EQ(kvtest::ReadWholeFile(service.JobFiles().at(1)), raw);

    // Pages and raw data in one document: the toolkit's printer hands the
    // service the pages as one finished document, so the raw data cannot go
    // between them; they follow as a job of their own, right after the pages.
    // A document given up sends neither.
    auto given = ui::OpenPrinterDevice("kvtest", ui::PageSetup{});
    ASSERT_TRUE(given->StartDoc("Aufgegeben"));
    ASSERT_TRUE(given->StartPage());
    given->TextOut(200, 200, "Verworfen");
    ASSERT_TRUE(given->WriteRaw("verworfen"));
    given->AbortDoc();
    const std::string label("\x1B@Mitte\x0C", 8);
    ui::PageSetup twice;
    twice.copies = 2;
    auto mixed = ui::OpenPrinterDevice("kvtest", twice);
    ASSERT_TRUE(mixed->StartDoc("Gemischt"));
    for (const char* text : {"Vor den Rohdaten", "Nach den Rohdaten"}) {
        ASSERT_TRUE(mixed->StartPage());
        mixed->SetTenthMillimetreYUp();
        mixed->TextOut(200, 2500, text);
        ASSERT_TRUE(mixed->EndPage());
        if (text[0] == 'V') {
            ASSERT_TRUE(mixed->WriteRaw(label));
        }
    }
    ASSERT_TRUE(mixed->EndDoc());
    ASSERT_TRUE(service.WaitForJobs(4));
    const std::vector<std::string> files = service.JobFiles();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(kvtest::PdfPages(files[2]), 2);
    if (kvtest::HavePdfTools()) {
        const std::string text = kvtest::PdfText(files[2]);
        EXPECT_NE(text.find("Vor den Rohdaten"), std::string::npos) << text;
        EXPECT_EQ(text.find("Verworfen"), std::string::npos) << text;
    }
    EXPECT_EQ(kvtest::ReadWholeFile(files[3]), label);
    // The service makes the copies of the pages; the raw data go once.
    EXPECT_EQ(service.Copies(1), "1\n");
    EXPECT_EQ(service.Copies(3), "2\n");
    EXPECT_EQ(service.Copies(4), "1\n");
}

// A set-up's paper code, tray, duplex, colour and collation reach the service
// with the job, each as the option the service knows, and the job's pages are
// the code's sheet; a rotated paper is the unrotated one's paper with the sheet
// turned. A sheet or tray the service has no name for, and a set-up that names
// none of them, leave the queue's own.
TEST(PrintService, TheSetupsPaperTrayDuplexColourAndCollationGoWithTheJob)
{
    OwnPrintService service;
    if (!service.Ready())
        GTEST_SKIP() << "no print service of our own could start: " << service.Why();
    struct Case {
        const char* name;
        int paperCode, tray, duplex, color, collate, copies;
        std::vector<std::string> options;  // each must be among the job's
        std::vector<std::string> absent;   // options the job must not name
        const char* pageSize;              // the job's sheet in points
    };
    const Case cases[] = {
        {"Legal from the lower tray, long edge, monochrome, collated",
         5,
         2,
         2,
         1,
         1,
         2,
         {"media=Legal", "media-source=bottom", "sides=two-sided-long-edge", "print-color-mode=monochrome", "collate"},
         {},
         "612 x 1008"},
        {"A5 by hand, short edge, colour, not collated",
         11,
         4,
         3,
         2,
         0,
         1,
         {"media=A5", "media-source=manual", "sides=two-sided-short-edge", "print-color-mode=color", "nocollate"},
         {},
         "420 x 595"},
        {"A3, one-sided, automatic tray",
         8,
         7,
         1,
         0,
         -1,
         1,
         {"media=A3", "media-source=auto", "sides=one-sided"},
         {"print-color-mode=", "collate", "nocollate"},
         "842 x 1191"},
        {"Folio from the cassette",
         14,
         14,
         0,
         0,
         -1,
         1,
         {"media=FanFoldGermanLegal", "media-source=main"},
         {},
         "612 x 936"},
        {"C size sheet from the form's source",
         24,
         15,
         0,
         0,
         -1,
         1,
         {"media=AnsiC", "media-source=auto"},
         {},
         "1224 x 1584"},
        {"D size sheet from the small format tray",
         25,
         9,
         0,
         0,
         -1,
         1,
         {"media=AnsiD"},
         {"media-source="},
         "1584 x 2448"},
        {"E size sheet from the large format tray",
         26,
         10,
         0,
         0,
         -1,
         1,
         {"media=AnsiE"},
         {"media-source="},
         "2448 x 3168"},
        {"Tabloid extra from the tractor, a sheet without a name",
         52,
         8,
         0,
         0,
         -1,
         1,
         {},
         {"media=", "media-source="},
         "842 x 1296"},
        {"A4 rotated: the A4 paper with the sheet turned",
         77,
         0,
         0,
         0,
         -1,
         1,
         {"media=A4"},
         {"media-source="},
         "842 x 595"},
        {"Letter rotated from the printer's own tray",
         75,
         260,
         0,
         0,
         -1,
         1,
         {"media=Letter"},
         {"media-source="},
         "792 x 612"},
        {"double postcard, a paper that lies landscape itself",
         69,
         0,
         0,
         0,
         -1,
         1,
         {"media=DoublePostcard"},
         {},
         "567 x 419"},
        {"double postcard rotated: the landscape paper with the sheet turned upright",
         82,
         0,
         0,
         0,
         -1,
         1,
         {"media=DoublePostcard"},
         {},
         "420 x 567"},
        {"nothing named",
         0,
         0,
         0,
         0,
         -1,
         1,
         {},
         {"media-source=", "sides=", "print-color-mode=", "collate"},
         "595 x 842"},
    };
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PageSetup setup;
        if (c.paperCode) {
            ASSERT_TRUE(ui::PaperSizeOfCode(c.paperCode, setup.paperWidth, setup.paperHeight));
            setup.paperCode = c.paperCode;
        }
        setup.tray = c.tray;
        setup.duplex = c.duplex;
        setup.color = c.color;
        setup.collate = c.collate;
        setup.copies = c.copies;
        auto dev = ui::OpenPrinterDevice("kvtest", setup);
        ASSERT_NE(dev, nullptr);
        ASSERT_TRUE(dev->StartDoc(c.name));
        ASSERT_TRUE(dev->StartPage());
        dev->SetTenthMillimetreYUp();
        dev->TextOut(200, 1000, "Einrichtung");
        ASSERT_TRUE(dev->EndPage());
        ASSERT_TRUE(dev->EndDoc());
        ++job;
        ASSERT_TRUE(service.WaitForJobs(static_cast<size_t>(job)));
        std::string options = " " + service.Options(job) + " ";
        std::replace(options.begin(), options.end(), '\n', ' ');
        for (const std::string& o : c.options)
            EXPECT_NE(options.find(" " + o + " "), std::string::npos) << o << " in" << options;
        for (const std::string& o : c.absent)
            EXPECT_EQ(options.find(" " + o + (o.back() == '=' ? "" : " ")), std::string::npos) << o << " in" << options;
        EXPECT_EQ(service.Copies(job), std::to_string(c.copies) + "\n");
        if (kvtest::HavePdfTools()) {
            EXPECT_EQ(kvtest::PdfPageSize(service.JobFiles().at(static_cast<size_t>(job - 1))), c.pageSize);
        }
    }
}

}  // namespace
