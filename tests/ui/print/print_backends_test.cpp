// The print device on the toolkit's back-ends: PDF files read back with an
// outside reader, images read back by pixel, an aborted job leaving no file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "support/tempdir.h"
#include "ui/print/pdf_tools.h"
#include "ui/print/print_device.h"

namespace {

ui::Font TestFont(int height, std::string face = "")
{
    // Only height and face are set; every other field keeps the ui::Font default.
    ui::Font f;
    f.height = height;
    f.face = std::move(face);
    return f;
}

// A page size "W x H" in points within a point of the expected one.
bool SizeIs(const std::string& size, double w, double h)
{
    double pw = 0, ph = 0;
    // Any string not of the form "W x H" fails, including the empty one PdfPageSize returns
    // without pdfinfo. Otherwise both sides must lie within one point, so 595.28 matches 595.3.
    if (std::sscanf(size.c_str(), "%lf x %lf", &pw, &ph) != 2)
        return false;
    return std::abs(pw - w) < 1.0 && std::abs(ph - h) < 1.0;
}

TEST(PdfDevice, TwoPagesOfTextReadBackWithTheirSizeAndWords)
{
    kvtest::TempDir dir;
    const std::string pdf = dir / "zwei.pdf";
    auto dev = ui::OpenPdfDevice(pdf, ui::PageSetup{});
    ASSERT_TRUE(dev->StartDoc("Zwei Seiten"));
    for (int page = 1; page <= 2; ++page) {
        ASSERT_TRUE(dev->StartPage());
        // Coordinates are tenths of a millimetre from the bottom left, so y 2700 lies near the top
        // of the sheet and the rule at 2650 runs just below the text.
        dev->SetTenthMillimetreYUp();
        dev->SelectFont(TestFont(-40, "Arial"));
        dev->SetBkTransparent(true);
        dev->TextOut(200, 2700,
                     page == 1 ? "Rechnung Nr. 4711"
                               : "Seite zwei: Gr\xFC\xDF"
                                 "e");
        dev->MoveTo(200, 2650);
        dev->LineTo(1800, 2650);
        ASSERT_TRUE(dev->EndPage());
    }
    ASSERT_TRUE(dev->EndDoc());
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // PdfPages falls back to counting page objects, so the page count is checked even where the
    // tools are missing.
    EXPECT_EQ(kvtest::PdfPages(pdf), 2);
    if (!kvtest::HavePdfTools())
        GTEST_SKIP() << "no pdfinfo / pdftotext: page objects counted only";
    EXPECT_TRUE(SizeIs(kvtest::PdfPageSize(pdf), 595.3, 841.9)) << kvtest::PdfPageSize(pdf);  // A4 in points
    const std::string text = kvtest::PdfText(pdf);
    EXPECT_NE(text.find("Rechnung Nr. 4711"), std::string::npos) << text;
    EXPECT_NE(text.find("Seite zwei: Gr\xC3\xBC\xC3\x9F"
                        "e"),
              std::string::npos)
        << text;  // pdftotext speaks UTF-8
    // The page break lies between the two texts.
    EXPECT_LT(text.find("4711"), text.find('\f'));
    // pdftotext ends each page with a form feed, so the first page's text must come before it and
    // the second's after it.
    EXPECT_GT(text.find("Seite zwei"), text.find('\f'));
}

TEST(PdfDevice, LandscapeTurnsTheSheet)
{
    kvtest::TempDir dir;
    const std::string pdf = dir / "quer.pdf";
    ui::PageSetup setup;
    setup.landscape = true;
    auto dev = ui::OpenPdfDevice(pdf, setup);
    // The metrics already swap the sides: at the default 300 dpi, the 297 mm side (3508 pixels)
    // becomes the width.
    EXPECT_EQ(dev->Metrics().pageWidth, 3508);
    ASSERT_TRUE(dev->StartDoc("quer"));
    ASSERT_TRUE(dev->StartPage());
    dev->TextOut(100, 100, "quer");
    ASSERT_TRUE(dev->EndDoc());
    if (!kvtest::HavePdfTools())
        GTEST_SKIP();
    // pdfinfo reports the sheet turned, with A4's width and height swapped.
    EXPECT_TRUE(SizeIs(kvtest::PdfPageSize(pdf), 841.9, 595.3)) << kvtest::PdfPageSize(pdf);
}

TEST(PdfDevice, AnAbortedJobLeavesNoFileAndAnUnwritablePathIsRefused)
{
    kvtest::TempDir dir;
    const std::string pdf = dir / "abbruch.pdf";
    {
        auto dev = ui::OpenPdfDevice(pdf, ui::PageSetup{});
        ASSERT_TRUE(dev->StartDoc("x"));
        ASSERT_TRUE(dev->StartPage());
        dev->TextOut(0, 0, "halb");
        ASSERT_TRUE(dev->EndPage());
        // AbortDoc leaves no file, even after a finished page.
        dev->AbortDoc();
        EXPECT_FALSE(std::filesystem::exists(pdf));
    }
    {
        // A job dropped without its end is aborted as well.
        auto dev = ui::OpenPdfDevice(pdf, ui::PageSetup{});
        ASSERT_TRUE(dev->StartDoc("x"));
        ASSERT_TRUE(dev->StartPage());
    }
    EXPECT_FALSE(std::filesystem::exists(pdf));
    // The subfolder is never created, so the document cannot start.
    auto dev = ui::OpenPdfDevice(dir / "fehlt/x.pdf", ui::PageSetup{});
    EXPECT_FALSE(dev->StartDoc("x"));
}

TEST(ImageDevice, PagesAreImagesOfThePrintableAreaDrawnInDevicePixels)
{
    ui::PageSetup setup;
    // 254 tenths of a millimetre is one inch, so at 100 dpi each page is 100 by 100 pixels.
    setup.paperWidth = 254;  // one inch square at 100 dpi
    setup.paperHeight = 254;
    setup.dpi = 100;
    std::shared_ptr<ui::ImagePages> pages;
    auto dev = ui::OpenImageDevice(setup, pages);
    ASSERT_TRUE(dev->StartDoc("bild"));
    ASSERT_TRUE(dev->StartPage());
    dev->SetTenthMillimetreYUp();
    // The rectangle spans 0 to 127 on both axes, half an inch each way. That covers columns 0 to
    // 49 and, with y up, image rows 50 to 99.
    dev->FillRect({0, 127, 127, 0}, ui::RGB(255, 0, 0));  // bottom-left quarter
    dev->SetPen(ui::RGB(0, 0, 255), 0);
    // y 253 is the topmost tenth-millimetre row and lands on pixel row 0.
    dev->MoveTo(0, 254 - 1);
    dev->LineTo(254, 254 - 1);
    ASSERT_TRUE(dev->EndPage());
    ASSERT_TRUE(dev->StartPage());
    dev->SelectFont(TestFont(-30));
    const ui::PrintSize extent = dev->GetTextExtent("XXXX");
    dev->TextOut(10, 10, "XXXX");
    ASSERT_TRUE(dev->EndDoc());
    ASSERT_EQ(pages->Count(), 2);
    EXPECT_EQ(pages->Size(0), (ui::PrintSize{100, 100}));
    const auto px = pages->Pixels(0);
    // Pixels are row-major, 100 per row. The mask drops the top byte so that only the colour is
    // compared.
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y * 100 + x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(10, 90), 0xFF0000u);
    // Column 49, row 50 is the inner corner of the red quarter; column 60, row 40 lies outside it.
    EXPECT_EQ(at(49, 50), 0xFF0000u);
    EXPECT_EQ(at(60, 40), 0xFFFFFFu);
    EXPECT_EQ(at(50, 0), 0x0000FFu);
    // The text left dark pixels where it stands and nowhere else.
    const auto text = pages->Pixels(1);
    int dark = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if ((text[static_cast<size_t>(y * 100 + x)] & 0xFF) < 128)
                ++(x >= 10 && x < 10 + extent.cx + 2 && y >= 10 && y < 10 + extent.cy ? dark : outside);
    EXPECT_GT(dark, 40);
    EXPECT_EQ(outside, 0);
}

TEST(ImageDevice, MeasuredTextMatchesWhatIsDrawn)
{
    ui::PageSetup setup;
    setup.dpi = 100;
    std::shared_ptr<ui::ImagePages> pages;
    auto dev = ui::OpenImageDevice(setup, pages);
    dev->StartDoc("");
    dev->StartPage();
    dev->SelectFont(TestFont(-40, "Times New Roman"));
    const ui::PrintSize size = dev->GetTextExtent("Breite");
    const ui::TextMetrics m = dev->GetTextMetrics();
    // The measured height equals the font's line height.
    EXPECT_EQ(size.cy, m.height);
    EXPECT_GT(size.cx, 60);
    // Right alignment makes x 500 the end of the text.
    dev->SetTextAlign(ui::kAlignRight);
    dev->TextOut(500, 0, "Breite");  // ends at x 500
    dev->EndDoc();
    const auto px = pages->Pixels(0);
    const int w = pages->Size(0).cx;
    int left = w, right = -1;
    // Scans the first m.height rows for the leftmost and rightmost dark pixel.
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < w; ++x)
            if ((px[static_cast<size_t>(y * w + x)] & 0xFF) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_LE(right, 500);
    EXPECT_GE(right, 490);
    // The left edge must lie within 6 pixels of 500 minus the measured width, so measuring and
    // drawing agree.
    EXPECT_NEAR(left, 500 - size.cx, 6);
}

}  // namespace

namespace {

// The painter keeps the font and text colour across runs of text; a line or
// another colour in between must not leak into the text drawn after it.
TEST(ImageDevice, TextAfterALineOfAnotherColourKeepsItsOwn)
{
    ui::PageSetup setup;
    setup.dpi = 100;
    std::shared_ptr<ui::ImagePages> pages;
    auto dev = ui::OpenImageDevice(setup, pages);
    dev->StartDoc("");
    dev->StartPage();
    dev->SetBkTransparent(true);
    dev->SelectFont(TestFont(-40));
    dev->SetTextColor(ui::RGB(255, 0, 0));
    // Red text comes first. The blue line drawn next sets the pen colour, which must not colour
    // the text at y 100.
    dev->TextOut(0, 0, "MMMM");
    dev->SetPen(ui::RGB(0, 0, 255), 0);
    dev->MoveTo(0, 60);
    dev->LineTo(200, 60);
    dev->TextOut(0, 100, "MMMM");
    dev->SetTextColor(ui::RGB(0, 128, 0));
    dev->TextOut(0, 200, "MMMM");
    dev->EndDoc();
    const auto px = pages->Pixels(0);
    const int w = pages->Size(0).cx;
    // The hues of a band's drawn pixels (edges are blended with white).
    auto hues = [&](int top) {
        std::set<char> seen;
        for (int y = top; y < top + 40; ++y)
            for (int x = 0; x < 150; ++x) {
                const uint32_t c = px[static_cast<size_t>(y * w + x)];
                const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                // A pixel counts for a hue only when that channel exceeds both others by more than
                // 40. White, grey and black pixels count for none, so blended edges add no other
                // hue.
                if (r > g + 40 && r > b + 40)
                    seen.insert('r');
                else if (g > r + 40 && g > b + 40)
                    seen.insert('g');
                else if (b > r + 40 && b > g + 40)
                    seen.insert('b');
            }
        // A std::set keeps the letters sorted and unique, so a single colour gives a one-letter
        // string.
        return std::string(seen.begin(), seen.end());
    };
    // Each band spans 40 rows from its text's top, so the line at y 60 lies outside all of them.
    EXPECT_EQ(hues(0), "r");
    EXPECT_EQ(hues(100), "r");
    // The colour set just before it applies to the third run.
    EXPECT_EQ(hues(200), "g");
}

}  // namespace
